// Reads the communication settings from a hostile profile: an INI file made from the input,
// with the six keys, other keys and groups, numbers in odd forms, values Qt decodes itself
// (@Variant, @ByteArray, quoted escapes, lists), and raw garbage lines. Then uses the values
// the way start-up does: the port name becomes a device path and the baud rate goes into the
// line settings of an open port (a pseudo-terminal).
//
// Every value that comes out must be within its range (never a bad value cut down to fit):
// a port name that leads to a device path, an offered rate, a destination 0..255, a time-out a
// timer takes, encryption and echo 0 or 1. A value set aside has its note, short and free of
// control characters. Saving and reading back must give the same values, and no note.
#include <fuzzer/FuzzedDataProvider.h>
#include <pty.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "link/com_thread.h"
#include "qt/settings.h"

namespace quorlin {
namespace {

using fuzz::Fail;

// One open port for the whole run, so that line settings are really applied.
struct CPortFixture {
    CPortFixture() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) Fail();
        if (!port.Open(name, nullptr)) Fail();
    }
    int master = -1;
    int slave = -1;
    CComThread port;
};

CPortFixture& Port() {
    static CPortFixture* fixture = new CPortFixture;  // lives until the process ends
    return *fixture;
}

QTemporaryDir& Dir() {
    static QTemporaryDir* dir = new QTemporaryDir;
    return *dir;
}

std::string Value(FuzzedDataProvider& in) {
    static const char* const kForms[] = {
        "COM1",
        "/dev/ttyUSB0",
        "ttyS0",
        "\\\\.\\COM12",
        "COM0",
        "COM999999999999",
        "",
        "9600",
        "115200",
        "0",
        "-1",
        "2147483648",
        "-2147483649",
        "99999999999999999999",
        " 42 ",
        "0x28",
        "1e3",
        "4.5",
        "true",
        "\"quoted \\\"text\\\" \\x41\\u00e9\"",
        "a, b, c",
        "@Invalid()",
        "@ByteArray(\\0\\x1\\xff)",
        "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x7)",
        "@Variant(\\0\\0\\0\\n\\0\\0\\0\\0\\x6\\0\\x41\\0\\x42\\0\\x43)",
        "@Variant(",
        "@Variant(\\xff\\xff\\xff\\xff\\xff)",
        "@Rect(1 2 3 4)",
        "@Size(1 2)",
        "@Point(",
        "\\",
        "\\\\",
        "%U0041",
        ";comment",
        "=",
        "[",
        "]"};
    std::string value;
    const int parts = in.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < parts; ++k) {
        if (in.ConsumeBool()) {
            value += kForms[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kForms) - 1)];
        } else {
            value += in.ConsumeRandomLengthString(40);
        }
    }
    return value;
}

std::string Profile(FuzzedDataProvider& in) {
    static const char* const kKeys[] = {"ComPort",    "ComBaud",  "Destination", "ComTimeout",
                                        "Encrypt",    "comport",  "Settings",    "Settings/ComPort",
                                        "ComPort\\x", "%General", "Echo"};
    std::string text;
    while (in.remaining_bytes() > 0 && text.size() < 8192) {
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 0:
                text += "[Settings]\n";
                break;
            case 1:
                text += "[" + in.ConsumeRandomLengthString(20) + "]\n";
                break;
            case 2:
                text += in.ConsumeRandomLengthString(80) + "\n";
                break;
            default:
                text += kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)];
                text += "=" + Value(in) + (in.ConsumeBool() ? "\n" : "\r\n");
                break;
        }
    }
    return text;
}

bool Usable(const CComSettings& s) {
    return !DevicePathForPort(s.comPort.toStdString()).empty() &&
           BaudChoices().contains(s.comBaud) && s.destination >= 0 && s.destination <= 255 &&
           s.comTimeout >= kMinTimeoutMs && s.comTimeout <= kMaxTimeoutMs &&
           (s.encrypt == 0 || s.encrypt == 1) && (s.echo == 0 || s.echo == 1);
}

bool CleanNote(const QString& note) {
    if (note.size() > 400) return false;
    for (const QChar c : note) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    }
    return true;
}

bool SameSettings(const CComSettings& a, const CComSettings& b) {
    return a.comPort == b.comPort && a.comBaud == b.comBaud && a.destination == b.destination &&
           a.comTimeout == b.comTimeout && a.encrypt == b.encrypt && a.echo == b.echo;
}

}  // namespace
}  // namespace quorlin

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorlin;
    static long serial = 0;
    FuzzedDataProvider in(data, size);
    const std::string hostile = Profile(in);

    // A fresh file each time: QSettings keeps what it has read of a path in a cache.
    const QString path = Dir().filePath(QStringLiteral("p%1.ini").arg(++serial));
    const QString saved = Dir().filePath(QStringLiteral("s%1.ini").arg(serial));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) Fail();
        file.write(hostile.data(), static_cast<qint64>(hostile.size()));
    }
    CComSettings settings;
    QStringList notes;
    {
        QSettings profile(path, QSettings::IniFormat);
        settings = CComSettings::Load(profile, &notes);
    }
    if (!Usable(settings) || notes.size() > 5) Fail();
    for (const QString& note : notes) {
        if (!CleanNote(note)) Fail();
    }

    {
        QSettings out(saved, QSettings::IniFormat);
        settings.Save(out);
    }
    {
        QSettings back(saved, QSettings::IniFormat);
        QStringList again;
        if (!SameSettings(CComSettings::Load(back, &again), settings) || !again.isEmpty()) Fail();
    }
    QFile::remove(path);
    QFile::remove(saved);

    (void)DevicePathForPort(settings.comPort.toStdString());
    Port().port.ApplyLineSettings("baud=" + settings.comBaud.toStdString() +
                                  " parity=N data=8 stop=1");
    return 0;
}
