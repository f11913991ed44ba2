#include "qt/settings.h"

#include <QSettings>

namespace quorlin {
namespace {

int ReadInt(QSettings& profile, const char* key, int fallback) {
    bool ok = false;
    const int value = profile.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

QString ReadString(QSettings& profile, const char* key, const QString& fallback) {
    const QVariant value = profile.value(key, fallback);
    return value.canConvert<QString>() ? value.toString() : fallback;
}

}  // namespace

CComSettings CComSettings::Load(QSettings& profile) {
    CComSettings s;
    profile.beginGroup(QStringLiteral("Settings"));
    s.comPort = ReadString(profile, "ComPort", s.comPort);
    s.comBaud = ReadString(profile, "ComBaud", s.comBaud);
    s.destination = ReadInt(profile, "Destination", s.destination);
    const int timeout = ReadInt(profile, "ComTimeout", s.comTimeout);
    if (timeout > 0) s.comTimeout = timeout;
    s.encrypt = ReadInt(profile, "Encrypt", s.encrypt);
    profile.endGroup();
    return s;
}

CComSettings CComSettings::Load() {
    QSettings profile(kProfileOrganization, kProfileApplication);
    return Load(profile);
}

void CComSettings::Save(QSettings& profile) const {
    profile.beginGroup(QStringLiteral("Settings"));
    profile.setValue("ComPort", comPort);
    profile.setValue("ComBaud", comBaud);
    profile.setValue("Destination", destination);
    profile.setValue("ComTimeout", comTimeout);
    profile.setValue("Encrypt", encrypt);
    profile.endGroup();
    profile.sync();
}

void CComSettings::Save() const {
    QSettings profile(kProfileOrganization, kProfileApplication);
    Save(profile);
}

}  // namespace quorlin
