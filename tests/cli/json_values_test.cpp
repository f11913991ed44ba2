// quorlin-cli --json's named values, read from the bytes of a transaction: the identity
// commands' answers, and the credits, escrows and status events of a bill-acceptance run, with
// the device's text kept exact through the JSON writer's escaping.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <string>
#include <vector>

#include "cli_front.h"
#include "commands/header_id.h"
#include "fake_host.h"
#include "link/message.h"
#include "reading_values.h"
#include "transaction_log.h"

namespace quorlin::test {
namespace {

Bytes Request(EHeader header, std::vector<std::uint8_t> data = {}) {
    return BuildMessage(40, HeaderByte(header), {data.data(), data.size()});
}
Bytes Reply(const std::string& data) {
    const Bytes bytes(data.begin(), data.end());
    return BuildMessage(1, 0, {bytes.data(), bytes.size()});
}
Bytes Reply(std::vector<std::uint8_t> data) {
    return BuildMessage(1, 0, {data.data(), data.size()});
}

// What a program reading the line gets back.
QJsonObject ThroughALine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    EXPECT_EQ(line.indexOf('\n'), -1) << line.toStdString();
    return QJsonDocument::fromJson(line).object();
}

TEST(JsonValues, IdentityReadingsByName) {
    const struct {
        EHeader header;
        Bytes reply;
        QJsonObject values;
    } cases[] = {
        {EHeader::RequestManufacturerId,
         Reply("ITL"),
         {{"manufacturer", "ITL"}, {"company", "Innovative Technology Ltd"}}},
        {EHeader::RequestManufacturerId,
         Reply("ZZQ"),
         {{"manufacturer", "ZZQ"}, {"company", QJsonValue::Null}}},
        {EHeader::RequestEquipmentCategoryId,
         Reply("Bill Validator"),
         {{"category", "Bill Validator"}}},
        {EHeader::RequestProductCode, Reply("QV-16R"), {{"product_code", "QV-16R"}}},
        {EHeader::RequestSerialNumber,
         Reply(std::vector<std::uint8_t>{0x4e, 0x61, 0xbc}),
         {{"serial_number", 12345678}}},
        {EHeader::RequestSoftwareRevision,
         Reply("QV16-2.04"),
         {{"software_revision", "QV16-2.04"}}},
        {EHeader::RequestBuildCode, Reply("QV16-STD"), {{"build_code", "QV16-STD"}}},
        {EHeader::RequestCommsRevision,
         Reply(std::vector<std::uint8_t>{1, 4, 6}),
         {{"comms_revision", "1.4.6"}}},
        // Device text with what would end a line, quote a string or drive a terminal: kept
        // exact, escaped by the writer.
        {EHeader::RequestProductCode,
         Reply(std::string("A\"\n\x1b[2J\\\xe9", 9)),
         {{"product_code", QString::fromLatin1("A\"\n\x1b[2J\\\xe9", 9)}}},
        // Nothing to name, or nothing that passed its checks.
        {EHeader::SimplePoll, Reply(""), {}},
        {EHeader::RequestProductCode, Bytes{1, 3, 0, 0, 65}, {}},
    };
    for (const auto& c : cases) {
        const QJsonObject values = NamedValues(Request(c.header), c.reply);
        EXPECT_EQ(ThroughALine(values), c.values)
            << static_cast<int>(c.header) << ": "
            << QJsonDocument(values).toJson(QJsonDocument::Compact).toStdString();
    }
}

TEST(JsonValues, ARunsCreditsEscrowsAndStatusEvents) {
    CBillEventWatch watch;
    watch.RunStarted();
    // The run reads the bill ids and the scaling of their countries first.
    watch.Heard(Request(EHeader::RequestBillId, {1}), Reply("GB0005A"));
    watch.Heard(Request(EHeader::RequestBillId, {2}), Reply("EU0010A"));
    watch.Heard(Request(EHeader::RequestCountryScalingFactor, {'G', 'B'}),
                Reply(std::vector<std::uint8_t>{100, 0, 2}));
    auto poll = [&](std::vector<std::uint8_t> data) {
        return watch.Heard(Request(EHeader::ReadBufferedBillEvents), Reply(data));
    };
    // The first poll only synchronises: what it holds is old.
    EXPECT_TRUE(poll({3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).empty());
    // Newest first in the reply; given oldest first.
    const auto events = poll({6, 0, 11, 2, 1, 1, 0, 1, 0, 0, 0});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(ThroughALine(events[0]), (QJsonObject{{"event", "credit"},
                                                    {"bill_type", 1},
                                                    {"bill_id", "GB0005A"},
                                                    {"country", "GB"},
                                                    {"value", 5},
                                                    {"bill", "GB 5.00 (A)"},
                                                    {"text", "Credit = GB 5.00 (A)"}}));
    EXPECT_EQ(ThroughALine(events[1]),
              (QJsonObject{
                  {"event", "escrow"}, {"bill_type", 2}, {"text", "Bill type 2 held in escrow"}}));
    EXPECT_EQ(
        ThroughALine(events[2]),
        (QJsonObject{
            {"event", "status"}, {"result_a", 0}, {"result_b", 11}, {"text", "Stacker removed"}}));
    // A bill whose country was not scaled is named by its id; one never read, by its type.
    const auto unscaled = poll({8, 3, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(unscaled.size(), 2u);
    EXPECT_EQ(unscaled[0][QStringLiteral("bill")], QJsonValue("EU0010A"));
    EXPECT_EQ(unscaled[0][QStringLiteral("value")], QJsonValue(10));
    EXPECT_EQ(unscaled[1][QStringLiteral("bill_type")], QJsonValue(3));
    EXPECT_TRUE(unscaled[1][QStringLiteral("bill_id")].isNull());
    EXPECT_EQ(unscaled[1][QStringLiteral("text")], QJsonValue("Credit = 3"));
    // A new run synchronises again.
    watch.RunStarted();
    EXPECT_TRUE(poll({9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}).empty());
}

TEST(JsonValues, OutcomeKindsAndHex) {
    EXPECT_EQ(OutcomeKind(ELinkOutcome::Good), "ok");
    EXPECT_EQ(OutcomeKind(ELinkOutcome::SlaveNotResponding), "no-reply");
    EXPECT_EQ(OutcomeKind(ELinkOutcome::ReturnHeaderInvalid), "return-header-invalid");
    EXPECT_EQ(HexBytes({0x28, 0x00, 0x0a, 0xff}), "28000aff");
    EXPECT_EQ(HexBytes({}), "");
}

// A reading put in doubt after its transaction was written: bytes came behind its reply. The
// transaction went out as it stood; an event says so, as the log's doubt line does.
TEST(JsonValues, ADoubtThatComesLaterIsAnEvent) {
    CFakeHost link;
    link.encrypt = false;
    CCliSettings settings;
    settings.encrypt = false;
    settings.json = true;
    CCliFront front(settings);
    CTransactionEngine engine(link, front);
    front.Watch(engine);
    testing::internal::CaptureStdout();
    engine.CommandRequest(SCommandRequest{.code = 254});
    front.Flush();
    engine.FrameReceived(BuildMessage(40, 254));  // the echo
    engine.FrameReceived(BuildMessage(1, 0));     // the reply
    front.Flush();
    link.bytesWaiting = 5;
    engine.CheckLineAtClose();
    front.Flush(true);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<QJsonObject> objects;
    for (const QByteArray& line : QByteArray::fromStdString(out).split('\n')) {
        if (!line.isEmpty()) objects.push_back(QJsonDocument::fromJson(line).object());
    }
    ASSERT_GE(objects.size(), 2u) << out;
    EXPECT_EQ(objects[0][QStringLiteral("type")], QJsonValue("transaction")) << out;
    EXPECT_EQ(objects[0][QStringLiteral("in_doubt")], QJsonValue(false)) << out;
    const auto doubt = std::find_if(objects.begin(), objects.end(), [](const QJsonObject& o) {
        return o[QStringLiteral("event")] == QJsonValue("in-doubt");
    });
    ASSERT_NE(doubt, objects.end()) << out;
    EXPECT_EQ((*doubt)[QStringLiteral("readings")], QJsonValue(1));
}

}  // namespace
}  // namespace quorlin::test
