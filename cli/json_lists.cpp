#include "json_lists.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "finder/find_report.h"

namespace quorlin {
namespace {

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// "Product code" -> "product_code".
QString Key(const std::string& title) {
    return Text(title).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

}  // namespace

std::string PortListJson(const std::vector<CPortInfo>& ports) {
    std::string out;
    for (const CPortInfo& port : ports) {
        auto orNull = [](const std::string& text) {
            return text.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Text(text));
        };
        out += Line({{QStringLiteral("path"), Text(port.path)},
                     {QStringLiteral("by_id"), orNull(port.byId)},
                     {QStringLiteral("description"), orNull(port.Description())},
                     {QStringLiteral("access"), port.accessible}});
    }
    return out;
}

std::string CommandListJson(const std::vector<SCommandListRow>& rows) {
    std::string out;
    for (const SCommandListRow& row : rows) {
        out += Line({{QStringLiteral("code"), row.code},
                     {QStringLiteral("name"), Text(row.name)},
                     {QStringLiteral("takes"), Text(row.takes)}});
    }
    return out;
}

std::string FindReportJson(const SFindReport& report, const std::string& advice) {
    std::string out;
    const std::vector<std::string> titles = FindTableHeader();
    for (const SFoundDevice& device : report.devices) {
        QJsonObject row{{QStringLiteral("type"), QStringLiteral("device")}};
        const std::vector<std::string> cells = FindTableRow(device);
        for (std::size_t i = 0; i < titles.size() && i < cells.size(); ++i)
            row[Key(titles[i])] = Text(cells[i]);
        // Numbers as numbers; "-" where the table has nothing to show.
        row[QStringLiteral("speed")] = static_cast<qint64>(device.line.baud);
        row[QStringLiteral("address")] = static_cast<qint64>(device.address);
        for (auto it = row.begin(); it != row.end(); ++it) {
            if (it.value() == QStringLiteral("-") || it.value() == QString())
                it.value() = QJsonValue(QJsonValue::Null);
        }
        out += Line(row);
    }
    for (const SLineOutcome& line : report.lines) {
        if (line.error.empty()) continue;
        out += Line({{QStringLiteral("type"), QStringLiteral("port-error")},
                     {QStringLiteral("port"), Text(line.line.port)},
                     {QStringLiteral("speed"), static_cast<qint64>(line.line.baud)},
                     {QStringLiteral("error"), Text(line.error)}});
    }
    out += Line({{QStringLiteral("type"), QStringLiteral("advice")},
                 {QStringLiteral("text"), Text(advice)},
                 {QStringLiteral("answered"), FindAnswered(report)},
                 {QStringLiteral("cancelled"), report.cancelled}});
    return out;
}

}  // namespace quorlin
