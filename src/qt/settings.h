// The five persisted communication settings, in the per-user profile of "Brantmoor"/"Quorlin",
// group "Settings". The window and the command-line front end read the same values.
#pragma once

#include <QString>

class QSettings;

namespace quorlin {

struct CComSettings {
    QString comPort = QStringLiteral("COM1");
    QString comBaud = QStringLiteral("9600");
    int destination = 40;
    int comTimeout = 1000;
    int encrypt = 1;

    // Missing or unreadable values keep their defaults; a profile edited by hand cannot give a
    // time-out that is zero or negative.
    static CComSettings Load(QSettings& profile);
    static CComSettings Load();  // the user's profile
    void Save(QSettings& profile) const;
    void Save() const;
};

inline constexpr const char* kProfileOrganization = "Brantmoor";
inline constexpr const char* kProfileApplication = "Quorlin";

}  // namespace quorlin
