// The persisted settings read from a profile edited by hand: a value out of its range, one that
// is no number, no offered rate or no port name falls back to its default, with a note saying
// which and why; nothing is cut down to fit, and nothing wrong is written back.
#include "qt/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <string>
#include <vector>

namespace quorlin {
namespace {

class SettingsTest : public ::testing::Test {
  protected:
    // A profile file holding `lines` under [Settings], read as the tools read it.
    CComSettings LoadFrom(const QByteArray& lines, QStringList& notes) {
        const QString path = dir.filePath(QStringLiteral("p%1.ini").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\n" + lines);
        file.close();
        QSettings profile(path, QSettings::IniFormat);
        return CComSettings::Load(profile, &notes);
    }

    QTemporaryDir dir;
    int files = 0;
};

QString Field(const CComSettings& s, const QString& key) {
    if (key == QLatin1String("ComPort")) return s.comPort;
    if (key == QLatin1String("ComBaud")) return s.comBaud;
    if (key == QLatin1String("Destination")) return QString::number(s.destination);
    if (key == QLatin1String("ComTimeout")) return QString::number(s.comTimeout);
    if (key == QLatin1String("Echo")) return QString::number(s.echo);
    return QString::number(s.encrypt);
}

TEST_F(SettingsTest, EachStoredValueIsTakenOrSetAsideWithAReason) {
    struct Case {
        const char* key;
        const char* stored;  // as written in the file
        const char* read;    // the value the tools use
        const char* why;     // part of the note; nullptr: no note
    };
    const Case cases[] = {
        // Destination: 0..255, whole numbers only, never wrapped into range.
        {"Destination", "7", "7", nullptr},
        {"Destination", "0", "0", nullptr},
        {"Destination", "255", "255", nullptr},
        {"Destination", " 42 ", "42", nullptr},
        {"Destination", "256", "40", "out of range (0 to 255)"},
        {"Destination", "99999", "40", "out of range (0 to 255)"},
        {"Destination", "-1", "40", "out of range (0 to 255)"},
        {"Destination", "0x28", "40", "not a whole number"},
        {"Destination", "4.5", "40", "not a whole number"},
        {"Destination", "", "40", "not a whole number"},
        {"Destination", "forty", "40", "not a whole number"},
        // Time-out: 1 ms up to an hour, as --timeout takes it.
        {"ComTimeout", "250", "250", nullptr},
        {"ComTimeout", "3600000", "3600000", nullptr},
        {"ComTimeout", "3600001", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "2147483647", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "0", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "-5", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "2147483648", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "99999999999999", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "99999999999999999999", "1000", "out of range (1 to 3600000)"},
        {"ComTimeout", "1e3", "1000", "not a whole number"},
        {"ComTimeout", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x7)", "7", nullptr},  // a stored int
        {"ComTimeout", "@Rect(1 2 3 4)", "1000", "not a whole number"},
        // Encryption: off or on.
        {"Encrypt", "0", "0", nullptr},
        {"Encrypt", "1", "1", nullptr},
        {"Encrypt", "2", "1", "out of range (0 to 1)"},
        {"Encrypt", "true", "1", "not a whole number"},
        // Echo of the host's bytes: off or on.
        {"Echo", "0", "0", nullptr},
        {"Echo", "1", "1", nullptr},
        {"Echo", "2", "1", "out of range (0 to 1)"},
        {"Echo", "off", "1", "not a whole number"},
        // Baud rate: one of the rates the settings dialog offers.
        {"ComBaud", "19200", "19200", nullptr},
        {"ComBaud", "4800", "4800", nullptr},
        {"ComBaud", "38400", "9600", "not one of the rates 4800, 9600, 19200"},
        {"ComBaud", "96", "9600", "not one of the rates"},
        {"ComBaud", "", "9600", "not one of the rates"},
        // Port: a name under /dev or an absolute path.
        {"ComPort", "COM3", "COM3", nullptr},
        {"ComPort", "ttyUSB0", "ttyUSB0", nullptr},
        {"ComPort", "/dev/serial/by-id/usb-FTDI-if00-port0",
         "/dev/serial/by-id/usb-FTDI-if00-port0", nullptr},
        {"ComPort", "../etc/passwd", "COM1", "not a port name"},
        {"ComPort", "pts/3", "COM1", "not a port name"},
        // or a device server's address, kept as it was typed.
        {"ComPort", "rfc2217://bench-7.lab:2217", "rfc2217://bench-7.lab:2217", nullptr},
        {"ComPort", "tcp://10.0.0.5:4001", "tcp://10.0.0.5:4001", nullptr},
        {"ComPort", "tcp://user@10.0.0.5:4001", "COM1", "not a port name"},
        {"ComPort", "rfc2217://bench-7.lab", "COM1", "not a port name"},
        {"ComPort", "", "COM1", "not a port name"},
        {"ComPort", "a, b", "COM1", "\"a, b\" is not a text"},  // a list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
        QStringList notes;
        const CComSettings s = LoadFrom(QByteArray(c.key) + "=" + c.stored + "\n", notes);
        EXPECT_EQ(Field(s, QLatin1String(c.key)), QLatin1String(c.read));
        if (c.why == nullptr) {
            EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        ASSERT_EQ(notes.size(), 1);
        const std::string note = notes.front().toStdString();
        EXPECT_NE(note.find(c.key), std::string::npos) << note;
        EXPECT_NE(note.find(c.why), std::string::npos) << note;
        const std::string fallback = Field(CComSettings{}, QLatin1String(c.key)).toStdString();
        EXPECT_NE(note.find("the default "), std::string::npos) << note;
        EXPECT_NE(
            note.find(fallback + (c.key == std::string("ComPort") ? "\" is used" : " is used")),
            std::string::npos)
            << note;
    }
}

TEST_F(SettingsTest, MissingValuesKeepTheirDefaultsWithoutANote) {
    QStringList notes;
    const CComSettings s = LoadFrom("Other=1\n", notes);
    const CComSettings defaults;
    EXPECT_EQ(s.comPort, defaults.comPort);
    EXPECT_EQ(s.comBaud, defaults.comBaud);
    EXPECT_EQ(s.destination, defaults.destination);
    EXPECT_EQ(s.comTimeout, defaults.comTimeout);
    EXPECT_EQ(s.encrypt, defaults.encrypt);
    EXPECT_EQ(s.echo, 1);
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(SettingsTest, ANoteQuotesAHostileValueShortAndEscaped) {
    QStringList notes;
    LoadFrom("ComPort=\"tty\\tUSB0" + QByteArray(200, 'x') + "\"\n", notes);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.front().contains(QStringLiteral("tty\\x09USB0")))
        << notes.front().toStdString();
    EXPECT_LT(notes.front().size(), 200);
    EXPECT_FALSE(notes.front().contains(QLatin1Char('\t')));
}

// The log's limits are read with the same care, from the same group.
TEST_F(SettingsTest, LogLimitsAreTakenOrSetAsideWithAReason) {
    struct Case {
        const char* stored;
        int CLogSettings::*field;
        int read;
        const char* why;  // nullptr: no note
    };
    const Case cases[] = {
        {"LogLines=5000", &CLogSettings::logLines, 5000, nullptr},
        {"LogLines=1000000", &CLogSettings::logLines, 1000000, nullptr},
        {"LogLines=999", &CLogSettings::logLines, 100000, "out of range (1000 to 1000000)"},
        {"LogLines=1000001", &CLogSettings::logLines, 100000, "out of range (1000 to 1000000)"},
        {"LogLines=lots", &CLogSettings::logLines, 100000, "not a whole number"},
        {"SessionDays=7", &CLogSettings::sessionDays, 7, nullptr},
        {"SessionDays=0", &CLogSettings::sessionDays, 30, "out of range (1 to 36500)"},
        {"SessionMegabytes=50", &CLogSettings::sessionMegabytes, 50, nullptr},
        {"SessionMegabytes=-1", &CLogSettings::sessionMegabytes, 500,
         "out of range (1 to 1048576)"},
        {"SessionMegabytes=1e9", &CLogSettings::sessionMegabytes, 500, "not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString path = dir.filePath(QStringLiteral("log%1.ini").arg(++files));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Settings]\n") + c.stored + "\n");
        file.close();
        QSettings profile(path, QSettings::IniFormat);
        QStringList notes;
        const CLogSettings s = CLogSettings::Load(profile, &notes);
        EXPECT_EQ(s.*c.field, c.read);
        if (c.why == nullptr) {
            EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
        } else {
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.front().contains(QLatin1String(c.why)))
                << notes.front().toStdString();
        }
    }
}

// Every bad value at once: one note each, and what is saved back is the defaults, which read
// back without a note.
TEST_F(SettingsTest, BadValuesAreNeverWrittenBack) {
    QStringList notes;
    const CComSettings s = LoadFrom(
        "ComPort=../x\nComBaud=1\nDestination=99999\nComTimeout=99999999999999\nEncrypt=-1\n"
        "Echo=yes\n",
        notes);
    EXPECT_EQ(notes.size(), 6) << notes.join(QLatin1Char('\n')).toStdString();
    const QString saved = dir.filePath(QStringLiteral("saved.ini"));
    {
        QSettings out(saved, QSettings::IniFormat);
        s.Save(out);
    }
    QSettings back(saved, QSettings::IniFormat);
    QStringList again;
    const CComSettings reread = CComSettings::Load(back, &again);
    EXPECT_TRUE(again.isEmpty());
    EXPECT_EQ(reread.destination, 40);
    EXPECT_EQ(reread.comTimeout, 1000);
    EXPECT_EQ(reread.encrypt, 1);
    EXPECT_EQ(reread.echo, 1);
    EXPECT_EQ(reread.comPort, QStringLiteral("COM1"));
    EXPECT_EQ(reread.comBaud, QStringLiteral("9600"));
}

}  // namespace
}  // namespace quorlin
