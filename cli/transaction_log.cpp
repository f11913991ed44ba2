#include "transaction_log.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "cli_front.h"
#include "commands/header_id.h"
#include "script_check.h"
#include "transaction/command_names.h"

namespace quorlin {
namespace {

// Indexed by ELinkOutcome.
constexpr const char* kOutcomeKinds[] = {
    "ok",  "all-comms-dead", "tx-not-looped-back",    "no-reply", "rx-bytes-missing", "crc-error",
    "nak", "busy",           "return-header-invalid",
};
static_assert(std::size(kOutcomeKinds) == kLinkOutcomes);

QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QJsonArray Array(const std::vector<std::string>& lines) {
    QJsonArray array;
    for (const std::string& line : lines) array.append(Text(line));
    return array;
}

void Write(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

// The log's lines without their ends; a text that does not end its line still makes one.
std::vector<std::string> SplitLines(const std::wstring& text) {
    std::vector<std::string> lines;
    std::wstring line;
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\n') {
            lines.push_back(ToUtf8(line));
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(ToUtf8(line));
    return lines;
}

}  // namespace

std::string OutcomeKind(ELinkOutcome outcome) {
    return kOutcomeKinds[static_cast<std::size_t>(outcome)];
}

std::string HexBytes(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

QJsonObject CTransactionLog::Stamp(const char* type) const {
    const SCommand* command = current_ ? &*current_ : next_ ? &*next_ : nullptr;
    const auto line = command != nullptr && command->line > 0 ? QJsonValue(command->line)
                                                              : QJsonValue(QJsonValue::Null);
    return {{QStringLiteral("type"), QString::fromLatin1(type)},
            {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("line"), line}};
}

void CTransactionLog::CommandGoes(int line, const std::string& raw, int code) {
    next_ = SCommand{};
    next_->line = line;
    next_->raw = raw;
    next_->code = code;
}

void CTransactionLog::Opened(const Bytes& request) {
    if (!current_ && next_) current_ = std::exchange(next_, std::nullopt);
    open_ = true;
    request_ = request;
    openedAt_ = std::chrono::steady_clock::now();
    openedStamp_ = Stamp("transaction");
    openLines_.clear();
}

void CTransactionLog::Ended(ELinkOutcome outcome, const Bytes& echo, const Bytes& reply,
                            bool inDoubt) {
    const Bytes request = open_ ? request_ : Bytes{};
    const auto took = std::chrono::steady_clock::now() - openedAt_;
    open_ = false;
    if (current_) {
        ++current_->transactions;
        ++current_->outcomes[static_cast<std::size_t>(outcome)];
    }
    const bool good = outcome == ELinkOutcome::Good;
    endedNow_ = true;
    if (!json_) return;
    // The run's events follow the transaction that brought them.
    const std::vector<QJsonObject> events =
        good && !request.empty() ? bills_.Heard(request, reply) : std::vector<QJsonObject>{};
    QJsonObject json = request.empty() ? Stamp("transaction") : openedStamp_;
    const int code = current_ ? current_->code : -1;
    const std::uint8_t header = request.size() > 3 ? request[3] : 0;
    json[QStringLiteral("code")] = code >= 0 ? QJsonValue(code) : QJsonValue(QJsonValue::Null);
    json[QStringLiteral("name")] =
        code >= 0 ? QJsonValue(Text(CommandName(code))) : QJsonValue(QJsonValue::Null);
    json[QStringLiteral("header")] =
        request.size() > 3 ? QJsonValue(header) : QJsonValue(QJsonValue::Null);
    json[QStringLiteral("header_name")] =
        request.size() > 3
            ? QJsonValue(QString::fromWCharArray(FindHeaderName(RequestHeaderNames(), header)))
            : QJsonValue(QJsonValue::Null);
    json[QStringLiteral("request")] = Text(HexBytes(request));
    json[QStringLiteral("echo")] = Text(HexBytes(echo));
    json[QStringLiteral("reply")] = Text(HexBytes(reply));
    json[QStringLiteral("result")] = Text(OutcomeKind(outcome));
    json[QStringLiteral("fault")] =
        good ? QJsonValue(QJsonValue::Null) : QJsonValue(Text(OutcomeName(outcome)));
    json[QStringLiteral("values")] = good ? NamedValues(request, reply) : QJsonObject{};
    json[QStringLiteral("in_doubt")] = inDoubt;
    json[QStringLiteral("duration_ms")] =
        std::round(std::chrono::duration<double, std::milli>(took).count() * 10) / 10;
    json[QStringLiteral("command_result")] = QJsonValue(QJsonValue::Null);
    items_.push_back({json, std::exchange(openLines_, {})});
    ended_ = items_.size() - 1;
    for (QJsonObject event : events) {
        const QString name = event.take(QStringLiteral("event")).toString();
        const QString text = event.take(QStringLiteral("text")).toString();
        Event(name.toStdString(), event, text.toStdString());
    }
}

void CTransactionLog::Completed(bool ok) {
    if (!current_) return;
    current_->ok = ok;
    tellAtFlush_ = true;
    if (json_ && ended_)
        items_[*ended_].json[QStringLiteral("command_result")] =
            QString::fromLatin1(ok ? "ok" : "failed");
}

void CTransactionLog::Log(const std::wstring& text) {
    std::vector<std::string> lines = SplitLines(text);
    if (current_ && endedNow_) {
        auto& last = current_->lastLines;
        last.insert(last.end(), lines.begin(), lines.end());
    }
    if (!json_) return;
    if (ended_) {
        auto& to = items_[*ended_].lines;
        to.insert(to.end(), lines.begin(), lines.end());
    } else if (open_) {
        openLines_.insert(openLines_.end(), lines.begin(), lines.end());
    } else {
        if (items_.empty() || items_.back().json[QStringLiteral("event")] != QStringLiteral("log"))
            Event("log", {});
        auto& to = items_.back().lines;
        to.insert(to.end(), lines.begin(), lines.end());
    }
}

void CTransactionLog::Event(const std::string& name, QJsonObject values, const std::string& text) {
    if (!json_) return;
    QJsonObject json = Stamp("event");
    for (auto it = values.begin(); it != values.end(); ++it) json[it.key()] = it.value();
    json[QStringLiteral("event")] = Text(name);
    json[QStringLiteral("text")] = Text(text);
    items_.push_back({json, {}});
}

void CTransactionLog::Flush(bool end) {
    for (SItem& item : items_) {
        if (item.json[QStringLiteral("type")] == QStringLiteral("transaction") ||
            item.json[QStringLiteral("event")] == QStringLiteral("log"))
            item.json[QStringLiteral("lines")] = Array(item.lines);
        Write(item.json);
    }
    items_.clear();
    ended_.reset();
    endedNow_ = false;
    if (current_ && (tellAtFlush_ || end)) {
        TellFailure(*current_);
        current_.reset();
    }
    tellAtFlush_ = false;
    if (current_) current_->lastLines.clear();
}

// One line for a command that did not end well: its fault when its transaction failed, how
// many of a run's failed and why, or its reading when the device refused what it asked.
void CTransactionLog::TellFailure(const SCommand& command) {
    const int good = command.outcomes[static_cast<std::size_t>(ELinkOutcome::Good)];
    const int failed = command.transactions - good;
    if (!numbered_ || (failed == 0 && command.ok.value_or(true))) return;
    std::string why;
    if (failed > 0) {
        std::string kinds;
        for (std::size_t k = 0; k < kLinkOutcomes; ++k) {
            const int n = command.outcomes[k];
            if (n == 0 || k == static_cast<std::size_t>(ELinkOutcome::Good)) continue;
            if (!kinds.empty()) kinds += ", ";
            kinds += (command.transactions > 1 ? std::to_string(n) + " " : std::string{}) +
                     OutcomeName(static_cast<ELinkOutcome>(k));
        }
        why = command.transactions > 1
                  ? std::to_string(failed) + " of " + std::to_string(command.transactions) +
                        " transactions failed (" + kinds + ")"
                  : kinds;
    } else {
        for (const std::string& line : command.lastLines) {
            if (line.empty()) continue;
            why += (why.empty() ? "" : "; ") + line;
        }
        if (why.empty()) why = "the command failed";
    }
    if (!command.ok.has_value()) why += " (it had not ended)";
    ++failedLines_;
    std::cerr << "quorlin-cli: " << ScriptLineMessage(command.line, command.raw, why) << "\n";
}

}  // namespace quorlin
