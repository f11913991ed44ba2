// The persisted communication settings, in the per-user profile of "Brantmoor"/"Quorlin", group
// "Settings": port, rate, destination, time-out, encryption, and whether the interface echoes.
// The window and the command-line front end read the same values.
#pragma once

#include <QString>
#include <QStringList>
#include <limits>

class QSettings;

namespace quorlin {

// The range of each whole-number setting, wherever it is read: the profile, the settings dialog
// and the command line's options all check against these rows, never a copy of their numbers.
struct SSettingRange {
    const char* key;  // its name in the profile
    int low;
    int high;
};

inline constexpr SSettingRange kDestinationRange{"Destination", 0, 255};
// The reply time-out in milliseconds: a reply later than an hour is no reply, and a longer
// wait would only leave the tool looking hung.
inline constexpr SSettingRange kTimeoutRange{"ComTimeout", 1, 3600000};
inline constexpr SSettingRange kEncryptRange{"Encrypt", 0, 1};
inline constexpr SSettingRange kEchoRange{"Echo", 0, 1};

inline constexpr int kMinTimeoutMs = kTimeoutRange.low;
inline constexpr int kMaxTimeoutMs = kTimeoutRange.high;

// The rates the settings dialog offers. A stored rate must be one of them, so that the rate the
// dialog shows is always the rate in use.
QStringList BaudChoices();

struct CComSettings {
    QString comPort = QStringLiteral("COM1");
    QString comBaud = QStringLiteral("9600");
    int destination = 40;   // 0..255
    int comTimeout = 1000;  // kTimeoutRange
    int encrypt = 1;        // 0 or 1
    int echo = 1;           // 0 or 1: the interface returns the host's bytes

    // A missing value keeps its default. A value that cannot be read, is out of its range, is
    // not one of the offered rates or is no port name keeps its default too, never a value
    // cut down to fit; each such value adds a line to `notes` (when given) that names the key,
    // the stored text and why it was set aside, for the log.
    static CComSettings Load(QSettings& profile, QStringList* notes = nullptr);
    static CComSettings Load(QStringList* notes = nullptr);  // the user's profile
    void Save(QSettings& profile) const;
    void Save() const;
};

// The log's limits, in the same group of the profile. They have no dialog: they are set by
// editing the profile, and are read with the same care as the communication settings.
struct CLogSettings {
    int logLines = 100000;       // "LogLines": lines the log box holds before the oldest leave it
    int sessionDays = 30;        // "SessionDays": session records older than this are removed
    int sessionMegabytes = 500;  // "SessionMegabytes": then the oldest until all fit in this

    static CLogSettings Load(QSettings& profile, QStringList* notes = nullptr);
    static CLogSettings Load(QStringList* notes = nullptr);  // the user's profile
};

inline constexpr int kMinLogLines = 1000;
inline constexpr int kMaxLogLines = 1000000;
inline constexpr int kMaxSessionDays = 36500;
inline constexpr int kMaxSessionMegabytes = 1024 * 1024;

inline constexpr const char* kProfileOrganization = "Brantmoor";
inline constexpr const char* kProfileApplication = "Quorlin";

}  // namespace quorlin
