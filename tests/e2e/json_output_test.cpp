// quorlin-cli --json against quorlin-sim: every line of standard output is one JSON object with
// its keys, for transactions that went well, were refused or went unanswered, and for the events
// of a bill-acceptance run that took credits; what failed in a script is named on standard
// error by its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

const std::vector<const char*> kCommonKeys = {"type", "time", "line"};
const std::vector<const char*> kTransactionKeys = {
    "code",   "name",  "header", "header_name", "request",     "echo",     "reply",
    "result", "fault", "lines",  "values",      "duration_ms", "in_doubt", "command_result"};
const std::vector<const char*> kEventKeys = {"event", "text"};

// Every line parsed, each checked for the keys of its type.
std::vector<QJsonObject> ParseLines(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::size_t start = 0;
    for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(document.isObject()) << line;
        const QJsonObject object = document.object();
        const bool transaction = object[QStringLiteral("type")] == QStringLiteral("transaction");
        EXPECT_TRUE(transaction || object[QStringLiteral("type")] == QStringLiteral("event"))
            << line;
        std::vector<const char*> keys = kCommonKeys;
        for (const char* key : transaction ? kTransactionKeys : kEventKeys) keys.push_back(key);
        for (const char* key : keys)
            EXPECT_TRUE(object.contains(QLatin1String(key))) << key << ": " << line;
        objects.push_back(object);
    }
    EXPECT_EQ(start, out.size()) << "the output ends in the middle of a line";
    return objects;
}

std::vector<QJsonObject> Where(const std::vector<QJsonObject>& objects, const char* key,
                               const QJsonValue& value) {
    std::vector<QJsonObject> found;
    for (const QJsonObject& o : objects) {
        if (o[QLatin1String(key)] == value) found.push_back(o);
    }
    return found;
}

class JsonOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Start({QUORLIN_SIM}, home_.Path())) << "simulator printed no port";
    }
    std::vector<std::string> Args(std::vector<std::string> extra) const {
        std::vector<std::string> argv = {QUORLIN_CLI, "--port", sim_.Port(), "--json"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    CRunResult Run(std::vector<std::string> extra) {
        int in, out, err;
        const pid_t pid = Spawn(Args(std::move(extra)), in, out, err, home_.Path());
        close(in);
        return Collect(pid, out, err, 60s);
    }
    std::string ScriptFile(const std::string& text) {
        const std::string path = home_.Path() + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }

    CTempHome home_;
    CSimProcess sim_;
};

// Identity readings by name, a refused request and an unanswered one, each as a transaction;
// the failing lines named on standard error, never on standard output.
TEST_F(JsonOutputTest, TransactionsGoodRefusedAndUnanswered) {
    const CRunResult r =
        Run({"--script", ScriptFile("246\n242\n145 ZZ\nsimple-poll\n"), "--timeout", "300"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<QJsonObject> objects = ParseLines(r.out);
    const auto transactions = Where(objects, "type", QStringLiteral("transaction"));
    ASSERT_EQ(transactions.size(), 4u) << r.out;
    const struct {
        int line;
        int code;
        const char* name;
        const char* result;
        QJsonValue fault;
        const char* commandResult;
    } expected[] = {
        {1, 246, "request-manufacturer-id", "ok", QJsonValue::Null, "ok"},
        {2, 242, "request-serial-number", "ok", QJsonValue::Null, "ok"},
        {3, 145, "request-currency-revision", "nak", QStringLiteral("Nak message"), "failed"},
        {4, 254, "simple-poll", "ok", QJsonValue::Null, "ok"},
    };
    for (std::size_t k = 0; k < transactions.size(); ++k) {
        const QJsonObject& t = transactions[k];
        const auto& e = expected[k];
        EXPECT_EQ(t[QStringLiteral("line")], QJsonValue(e.line));
        EXPECT_EQ(t[QStringLiteral("code")], QJsonValue(e.code));
        EXPECT_EQ(t[QStringLiteral("name")], QJsonValue(QLatin1String(e.name)));
        EXPECT_EQ(t[QStringLiteral("header")], QJsonValue(e.code));
        EXPECT_EQ(t[QStringLiteral("result")], QJsonValue(QLatin1String(e.result)));
        EXPECT_EQ(t[QStringLiteral("fault")], e.fault);
        EXPECT_EQ(t[QStringLiteral("command_result")], QJsonValue(QLatin1String(e.commandResult)));
        // The request as built, the echo as it came back: the same bytes on a good bus.
        EXPECT_EQ(t[QStringLiteral("request")], t[QStringLiteral("echo")]);
        EXPECT_FALSE(t[QStringLiteral("reply")].toString().isEmpty());
    }
    const QJsonObject identity = transactions[0][QStringLiteral("values")].toObject();
    EXPECT_EQ(identity[QStringLiteral("manufacturer")], QJsonValue("ITL"));
    EXPECT_EQ(identity[QStringLiteral("company")], QJsonValue("Innovative Technology Ltd"));
    EXPECT_EQ(transactions[1][QStringLiteral("values")].toObject()[QStringLiteral("serial_number")],
              QJsonValue(12345678));
    EXPECT_EQ(transactions[0][QStringLiteral("lines")].toArray().first(),
              QJsonValue("Manufacturer = ITL"));
    EXPECT_NE(r.err.find("script line 3: \"145 ZZ\": Nak message"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 script line failed"), std::string::npos) << r.err;

    // With --plain the lines are the frames as they came: the echo, then the reply.
    const auto plain =
        Where(ParseLines(Run({"--plain", "254"}).out), "type", QStringLiteral("transaction"));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0][QStringLiteral("lines")].toArray().size(), 2);
    EXPECT_EQ(plain[0][QStringLiteral("lines")].toArray().first(),
              QJsonValue(" 040  000  182  254  033 "));

    ASSERT_EQ(sim_.Control("reply silent").rfind("ok ", 0), 0u);
    const CRunResult silent = Run({"254", "--timeout", "200"});
    EXPECT_EQ(silent.status, 1);
    const auto unanswered = Where(ParseLines(silent.out), "type", QStringLiteral("transaction"));
    ASSERT_EQ(unanswered.size(), 1u) << silent.out;
    EXPECT_EQ(unanswered[0][QStringLiteral("result")], QJsonValue("no-reply"));
    EXPECT_EQ(unanswered[0][QStringLiteral("fault")], QJsonValue("Slave is not responding"));
    EXPECT_EQ(unanswered[0][QStringLiteral("reply")], QJsonValue(""));
    EXPECT_TRUE(unanswered[0][QStringLiteral("line")].isNull());
}

// A bill-acceptance run: its start and end, each poll a transaction, and the credit as an
// event with the bill's name, value and country.
TEST_F(JsonOutputTest, ARunWithCredits) {
    CCliSession cli(Args({"--script", "-"}), home_.Path());
    ASSERT_TRUE(cli.Send("256 1"));
    std::string out;  // every line, those read while the run goes included
    auto readUntil = [&](const std::string& part) {
        for (int k = 0; k < 1000; ++k) {
            const std::string line = cli.NextLine();
            if (line.empty()) return false;
            out += line + "\n";
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    };
    // The first poll only synchronises: bills go in after it.
    ASSERT_TRUE(readUntil("\"header\":159")) << out;
    ASSERT_EQ(sim_.Control("credit 13").rfind("ok ", 0), 0u);
    ASSERT_EQ(sim_.Control("escrow 1").rfind("ok ", 0), 0u);
    ASSERT_TRUE(readUntil("\"escrow\"")) << out;
    ASSERT_TRUE(cli.Send("259"));
    const CRunResult r = cli.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    out += r.out;
    const std::vector<QJsonObject> objects = ParseLines(out);
    const auto credits = Where(objects, "event", QStringLiteral("credit"));
    ASSERT_EQ(credits.size(), 1u) << out;
    EXPECT_EQ(credits[0][QStringLiteral("bill_type")], QJsonValue(13));
    EXPECT_EQ(credits[0][QStringLiteral("bill_id")], QJsonValue("GB0005A"));
    EXPECT_EQ(credits[0][QStringLiteral("country")], QJsonValue("GB"));
    EXPECT_EQ(credits[0][QStringLiteral("value")], QJsonValue(5));
    EXPECT_EQ(credits[0][QStringLiteral("line")], QJsonValue(1));
    EXPECT_EQ(Where(objects, "event", QStringLiteral("escrow")).size(), 1u) << out;
    EXPECT_EQ(Where(objects, "event", QStringLiteral("run-started")).size(), 1u);
    EXPECT_EQ(Where(objects, "event", QStringLiteral("run-ended")).size(), 1u);
    const auto polls = Where(objects, "header", 159);
    EXPECT_GE(polls.size(), 2u);
    for (const QJsonObject& poll : polls) {
        EXPECT_EQ(poll[QStringLiteral("code")], QJsonValue(256));
        EXPECT_EQ(poll[QStringLiteral("result")], QJsonValue("ok"));
    }
}

// The lists take --json as well: one object a line, the same facts as their text.
TEST_F(JsonOutputTest, TheListsAndTheFinder) {
    const auto lines = [](const std::string& out) {
        std::vector<QJsonObject> objects;
        std::size_t start = 0;
        for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
            const QJsonDocument d =
                QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(start, end - start)));
            EXPECT_TRUE(d.isObject()) << out.substr(start, end - start);
            objects.push_back(d.object());
            start = end + 1;
        }
        return objects;
    };
    const auto commands = lines(Run({"--list-commands"}).out);
    EXPECT_EQ(Where(commands, "code", 246).at(0)[QStringLiteral("name")],
              QJsonValue("request-manufacturer-id"));
    EXPECT_EQ(Where(commands, "code", 137).at(0)[QStringLiteral("takes")],
              QJsonValue("NNNNNN  the device's new code, six digits"));
    EXPECT_EQ(Where(commands, "code", 254).at(0)[QStringLiteral("takes")], QJsonValue(""));
    const auto ports = lines(Run({"--list-ports"}).out);
    ASSERT_FALSE(Where(ports, "path", QString::fromStdString(sim_.Port())).empty());
    const auto found = lines(Run({"--find", "--destination", "3"}).out);
    const auto devices = Where(found, "type", QStringLiteral("device"));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0][QStringLiteral("address")], QJsonValue(40));
    EXPECT_EQ(devices[0][QStringLiteral("manufacturer")], QJsonValue("ITL"));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back()[QStringLiteral("type")], QJsonValue("advice"));
    EXPECT_EQ(found.back()[QStringLiteral("text")], QJsonValue("--destination 40"));
}

// The production-line example: it identifies the device, checks its identity against the
// values expected, and passes once the bill it asks for has been credited; a device that is
// not the one expected fails before any bill is asked for.
TEST_F(JsonOutputTest, TheProductionLineExample) {
    const struct {
        const char* manufacturer;
        int status;
        const char* last;
    } cases[] = {
        {"ITL", 0, "PASS: serial number 12345678, 1 bill(s), 5 in all"},
        {"JCM", 1, "FAIL: manufacturer is 'ITL', expected 'JCM'"},
    };
    for (const auto& c : cases) {
        int in, out, err;
        const pid_t pid =
            Spawn({"/usr/bin/env", "python3", QUORLIN_EXAMPLES_DIR "/production-line.py", "--port",
                   sim_.Port(), "--cli", QUORLIN_CLI, "--manufacturer", c.manufacturer, "--seconds",
                   "60"},
                  in, out, err, home_.Path());
        close(in);
        std::string shown;
        for (std::string line = ReadLine(out, 60s); !line.empty(); line = ReadLine(out, 60s)) {
            shown += line + "\n";
            if (line.rfind("Insert", 0) == 0) {
                ASSERT_EQ(sim_.Control("credit 13").rfind("ok ", 0), 0u);
                break;
            }
        }
        const CRunResult r = Collect(pid, out, err, 120s);
        shown += r.out;
        EXPECT_EQ(r.status, c.status) << shown << r.err;
        EXPECT_NE(shown.find(std::string(c.last) + "\n"), std::string::npos) << shown << r.err;
    }
}

}  // namespace
}  // namespace quorlin::test
