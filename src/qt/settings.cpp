#include "qt/settings.h"

#include <QRegularExpression>
#include <QSettings>
#include <QVariant>
#include <optional>

#include "link/com_thread.h"

namespace quorlin {
namespace {

// A hand-edited profile may hold anything; a note quotes at most this much of it.
constexpr int kQuotedLength = 40;

template <typename Settings>
struct CIntSetting {
    const char* key;
    int Settings::*field;
    long long low;
    long long high;
    constexpr CIntSetting(const SSettingRange& range, int Settings::*f)
        : key(range.key), field(f), low(range.low), high(range.high) {}
    constexpr CIntSetting(const char* k, int Settings::*f, long long l, long long h)
        : key(k), field(f), low(l), high(h) {}
};

const CIntSetting<CComSettings> kIntSettings[] = {
    {kDestinationRange, &CComSettings::destination},
    {kTimeoutRange, &CComSettings::comTimeout},
    {kEncryptRange, &CComSettings::encrypt},
    {kEchoRange, &CComSettings::echo},
};

const CIntSetting<CLogSettings> kLogSettings[] = {
    {"LogLines", &CLogSettings::logLines, kMinLogLines, kMaxLogLines},
    {"SessionDays", &CLogSettings::sessionDays, 1, kMaxSessionDays},
    {"SessionMegabytes", &CLogSettings::sessionMegabytes, 1, kMaxSessionMegabytes},
};

// The stored value as the note shows it: quoted, shortened, control characters escaped; a
// value that is no text by the name of its kind.
QString Quoted(const QVariant& value) {
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray &&
        value.typeId() != QMetaType::QStringList && !value.canConvert<qlonglong>()) {
        return QStringLiteral("(%1)").arg(QLatin1String(value.typeName()));
    }
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(QStringLiteral(", "))
                             : value.toString();
    QString shown;
    for (const QChar c : text.left(kQuotedLength)) {
        shown += c.unicode() < 0x20 || c.unicode() == 0x7f
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    }
    if (text.size() > kQuotedLength) shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

void Note(QStringList* notes, const char* key, const QVariant& stored, const QString& why,
          const QString& fallback) {
    if (notes == nullptr) return;
    *notes << QStringLiteral("Setting %1 = %2 %3; the default %4 is used.")
                  .arg(QLatin1String(key), Quoted(stored), why, fallback);
}

bool IsIntegerType(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        default:
            return false;
    }
}

// A whole number written in decimal digits (with an optional sign), or a number the profile
// itself stored as one. Nothing for anything else, so that "1e3", "0x28" or "4.5" are not taken
// for some other number.
struct CWholeNumber {
    bool isNumber = false;
    std::optional<long long> value;  // none: digits beyond what 64 bits hold
};

CWholeNumber ReadWholeNumber(const QVariant& value) {
    if (IsIntegerType(value)) {
        if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
            const qulonglong n = value.toULongLong();
            if (n > static_cast<qulonglong>(std::numeric_limits<long long>::max()))
                return {true, std::nullopt};
        }
        return {true, value.toLongLong()};
    }
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return {};
    static const QRegularExpression kDecimal(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString().trimmed();
    if (!kDecimal.match(text).hasMatch()) return {};
    bool ok = false;
    const long long n = text.toLongLong(&ok);
    if (!ok) return {true, std::nullopt};
    return {true, n};
}

template <typename Settings>
void ReadInt(QSettings& profile, const CIntSetting<Settings>& setting, Settings& s,
             QStringList* notes) {
    if (!profile.contains(QLatin1String(setting.key))) return;
    const QVariant stored = profile.value(QLatin1String(setting.key));
    int& field = s.*setting.field;
    const QString fallback = QString::number(field);
    const CWholeNumber number = ReadWholeNumber(stored);
    if (!number.isNumber) {
        Note(notes, setting.key, stored, QStringLiteral("is not a whole number"), fallback);
    } else if (!number.value || *number.value < setting.low || *number.value > setting.high) {
        Note(notes, setting.key, stored,
             QStringLiteral("is out of range (%1 to %2)").arg(setting.low).arg(setting.high),
             fallback);
    } else {
        field = static_cast<int>(*number.value);
    }
}

// The stored text of a string setting; nothing (and a note) when the profile holds a value
// that is no text at all (a list, a rectangle).
std::optional<QString> ReadText(QSettings& profile, const char* key, const QString& fallback,
                                QStringList* notes) {
    if (!profile.contains(QLatin1String(key))) return std::nullopt;
    const QVariant stored = profile.value(QLatin1String(key));
    if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray ||
        IsIntegerType(stored)) {
        return stored.toString();
    }
    Note(notes, key, stored, QStringLiteral("is not a text"),
         QStringLiteral("\"%1\"").arg(fallback));
    return std::nullopt;
}

void ReadPort(QSettings& profile, CComSettings& s, QStringList* notes) {
    const auto port = ReadText(profile, "ComPort", s.comPort, notes);
    if (!port) return;
    if (DevicePathForPort(port->toStdString()).empty()) {
        Note(notes, "ComPort", *port,
             QStringLiteral("is not a port name (a name without a leading \"/\" may not contain "
                            "\"/\" or \"..\")"),
             QStringLiteral("\"%1\"").arg(s.comPort));
        return;
    }
    s.comPort = *port;
}

void ReadBaud(QSettings& profile, CComSettings& s, QStringList* notes) {
    const auto baud = ReadText(profile, "ComBaud", s.comBaud, notes);
    if (!baud) return;
    const QStringList choices = BaudChoices();
    if (!choices.contains(baud->trimmed())) {
        Note(notes, "ComBaud", *baud,
             QStringLiteral("is not one of the rates %1").arg(choices.join(QStringLiteral(", "))),
             s.comBaud);
        return;
    }
    s.comBaud = baud->trimmed();
}

}  // namespace

QStringList BaudChoices() {
    return {QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")};
}

CComSettings CComSettings::Load(QSettings& profile, QStringList* notes) {
    CComSettings s;
    profile.beginGroup(QStringLiteral("Settings"));
    ReadPort(profile, s, notes);
    ReadBaud(profile, s, notes);
    for (const auto& setting : kIntSettings) ReadInt(profile, setting, s, notes);
    profile.endGroup();
    return s;
}

CComSettings CComSettings::Load(QStringList* notes) {
    QSettings profile(kProfileOrganization, kProfileApplication);
    return Load(profile, notes);
}

CLogSettings CLogSettings::Load(QSettings& profile, QStringList* notes) {
    CLogSettings s;
    profile.beginGroup(QStringLiteral("Settings"));
    for (const auto& setting : kLogSettings) ReadInt(profile, setting, s, notes);
    profile.endGroup();
    return s;
}

CLogSettings CLogSettings::Load(QStringList* notes) {
    QSettings profile(kProfileOrganization, kProfileApplication);
    return Load(profile, notes);
}

void CComSettings::Save(QSettings& profile) const {
    profile.beginGroup(QStringLiteral("Settings"));
    profile.setValue("ComPort", comPort);
    profile.setValue("ComBaud", comBaud);
    profile.setValue("Destination", destination);
    profile.setValue("ComTimeout", comTimeout);
    profile.setValue("Encrypt", encrypt);
    profile.setValue("Echo", echo);
    profile.endGroup();
    profile.sync();
}

void CComSettings::Save() const {
    QSettings profile(kProfileOrganization, kProfileApplication);
    Save(profile);
}

}  // namespace quorlin
