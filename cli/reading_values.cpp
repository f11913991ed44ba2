#include "reading_values.h"

#include <QJsonArray>
#include <QString>

#include "commands/bill_handling.h"
#include "commands/header.h"
#include "commands/header_id.h"
#include "commands/identification.h"

namespace quorlin {
namespace {

// Result B of an event with a bill type in result A: the bill was stacked (a credit), or is
// held in escrow.
constexpr int kCreditEvent = 0;
constexpr int kEscrowEvent = 1;

QString DeviceString(std::span<const std::uint8_t> bytes) {
    return QString::fromStdWString(BytesAsText(bytes));
}

// How one header's reply names its value.
enum class EForm { Text, Number, Manufacturer, Revision };
struct SNamedValue {
    EHeader header;
    const char* key;
    EForm form;
};
constexpr SNamedValue kNamedValues[] = {
    {EHeader::RequestManufacturerId, "manufacturer", EForm::Manufacturer},
    {EHeader::RequestEquipmentCategoryId, "category", EForm::Text},
    {EHeader::RequestProductCode, "product_code", EForm::Text},
    {EHeader::RequestSerialNumber, "serial_number", EForm::Number},
    {EHeader::RequestSoftwareRevision, "software_revision", EForm::Text},
    {EHeader::RequestBuildCode, "build_code", EForm::Text},
    {EHeader::RequestCommsRevision, "comms_revision", EForm::Revision},
    {EHeader::RequestBillId, "bill_id", EForm::Text},
};

// Characters 2 to 5 of a bill identifier, its value digits (leading blanks skipped); 0 when
// there are none.
std::uint64_t IdentifierDigits(const std::wstring& id) {
    std::uint64_t value = 0;
    std::size_t i = 2;
    while (i < id.size() && i < 6 && id[i] == L' ') ++i;
    for (; i < id.size() && i < 6 && id[i] >= L'0' && id[i] <= L'9'; ++i)
        value = value * 10 + static_cast<std::uint64_t>(id[i] - L'0');
    return value;
}

}  // namespace

QJsonObject NamedValues(const Bytes& request, const Bytes& reply) {
    QJsonObject values;
    if (request.size() < kMessageOverhead || !HasValidLengthAndCrc(reply)) return values;
    const auto data = ReplyData(reply);
    for (const SNamedValue& row : kNamedValues) {
        if (HeaderByte(row.header) != request[3] || data.empty()) continue;
        const QString key = QString::fromLatin1(row.key);
        switch (row.form) {
            case EForm::Text:
                values[key] = DeviceString(data);
                break;
            case EForm::Number: {
                if (data.size() > 4) break;
                std::uint32_t number = 0;
                for (std::size_t k = data.size(); k-- > 0;) number = (number << 8) | data[k];
                values[key] = static_cast<double>(number);
                break;
            }
            case EForm::Manufacturer: {
                values[key] = DeviceString(data);
                const wchar_t* company = FindManufacturer(BytesAsText(data));
                values[QStringLiteral("company")] =
                    company != nullptr ? QJsonValue(QString::fromWCharArray(company))
                                       : QJsonValue(QJsonValue::Null);
                break;
            }
            case EForm::Revision:
                if (data.size() == 3)
                    values[key] = QStringLiteral("%1.%2.%3").arg(data[0]).arg(data[1]).arg(data[2]);
                break;
        }
    }
    return values;
}

void CBillEventWatch::RunStarted() {
    ids_ = {};
    scaling_.clear();
    counter_ = -1;
}

QJsonObject CBillEventWatch::Credit(int type) const {
    QJsonObject credit{{QStringLiteral("event"), QStringLiteral("credit")},
                       {QStringLiteral("bill_type"), type}};
    const std::wstring id = type <= kBillTypes ? ids_[static_cast<std::size_t>(type)] : L"";
    if (id.empty()) {
        for (const char* key : {"bill_id", "country", "value", "bill"})
            credit[QString::fromLatin1(key)] = QJsonValue(QJsonValue::Null);
        return credit;
    }
    const auto scaling = scaling_.find(CountryOf(id));
    const bool scaled = scaling != scaling_.end() && scaling->second.first != 0;
    const std::uint32_t factor = scaled ? scaling->second.first : 1;
    const unsigned places = scaled ? scaling->second.second : 0;
    credit[QStringLiteral("bill_id")] = QString::fromStdWString(id);
    credit[QStringLiteral("country")] = QString::fromStdWString(id.substr(0, 2));
    credit[QStringLiteral("value")] =
        QString::fromStdWString(ScaledValueText(IdentifierDigits(id) * factor, places)).toDouble();
    // As the run's "Credit = " line names it.
    credit[QStringLiteral("bill")] =
        QString::fromStdWString(scaled && places != 0 ? ScaledBillName(id, factor, places) : id);
    return credit;
}

std::vector<QJsonObject> CBillEventWatch::Heard(const Bytes& request, const Bytes& reply) {
    if (request.size() < kMessageOverhead || !HasValidLengthAndCrc(reply)) return {};
    const auto data = ReplyData(reply);
    const std::uint8_t header = request[3];
    const std::size_t argument = request.size() - kMessageOverhead;
    if (header == HeaderByte(EHeader::RequestBillId) && argument == 1) {
        const int type = request[4];
        if (type >= 1 && type <= kBillTypes)
            ids_[static_cast<std::size_t>(type)] = BytesAsText(data);
        return {};
    }
    if (header == HeaderByte(EHeader::RequestCountryScalingFactor) && argument == 2) {
        if (data.size() == 3)
            scaling_[request[4] * 256L + request[5]] = {
                static_cast<std::uint32_t>(data[0] | (data[1] << 8)), data[2]};
        return {};
    }
    if (header != HeaderByte(EHeader::ReadBufferedBillEvents) || data.size() != 11) return {};
    const int counter = data[0];
    const NewBillEvents news = CountNewBillEvents(counter_, counter);
    counter_ = counter;
    std::vector<QJsonObject> events;
    for (int k = news.fresh - 1; k >= 0; --k) {
        const int a = data[1 + 2 * static_cast<std::size_t>(k)];
        const int b = data[2 + 2 * static_cast<std::size_t>(k)];
        const int value = a * 256 + b;
        QJsonObject event;
        std::wstring billName;
        if (a != 0 && b == kCreditEvent) {
            event = Credit(a);
            if (event[QStringLiteral("bill")].isString())
                billName = event[QStringLiteral("bill")].toString().toStdWString();
        } else if (a != 0 && b == kEscrowEvent) {
            event = {{QStringLiteral("event"), QStringLiteral("escrow")},
                     {QStringLiteral("bill_type"), a}};
        } else {
            event = {{QStringLiteral("event"), QStringLiteral("status")},
                     {QStringLiteral("result_a"), a},
                     {QStringLiteral("result_b"), b}};
        }
        event[QStringLiteral("text")] = QString::fromStdWString(BillEventText(value, billName));
        events.push_back(event);
    }
    return events;
}

}  // namespace quorlin
