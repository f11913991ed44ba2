// The monitor window: on a pseudo-terminal the test drives, and on the window's own port
// through the window's reader while the window talks to the simulated device. Its lines are
// quorlin-cli's, coloured as "Debug Last" colours fields; Pause holds lines back while counting
// and capturing go on; Save writes a capture that the replay reads into the very same lines;
// not one byte reaches the line from the monitor.
#include "gui/monitor_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <fstream>
#include <set>
#include <termios.h>

#include "gui/log_box.h"
#include "gui/palette_colour.h"
#include "gui/quorlin_dlg.h"
#include "link/sum8.h"
#include "monitor/bus_monitor.h"
#include "pty_simulator.h"
#include "qt/engine_driver.h"
#include "qt_support.h"
#include "quorlin_app.h"
#include "transaction/dissector.h"

namespace quorlin {
namespace {

using test::CDialogScript;
using test::WaitUntil;

Bytes Text(const char* text) {
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// The other end of the port the monitor listens on: the test puts frames on the bus there and
// reads back whatever the monitor's side wrote.
class PtyBus {
  public:
    PtyBus() {
        char name[128] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~PtyBus() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    QString Path() const { return QString::fromStdString(path_); }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    Bytes Written() {
        Bytes bytes;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::uint8_t piece[64];
        for (ssize_t n; (n = ::read(master_, piece, sizeof piece)) > 0;) {
            bytes.insert(bytes.end(), piece, piece + n);
        }
        return bytes;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

QStringList ViewLines(const CMonitorDialog& dialog) {
    const QString text = dialog.Lines()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

bool ViewHolds(const CMonitorDialog& dialog, const QString& text) {
    return dialog.Lines()->toPlainText().contains(text);
}

// The colour the view gives the first occurrence of `text` on line `line`.
QColor ColourOf(const CMonitorDialog& dialog, int line, const QString& text) {
    const QTextBlock block = dialog.Lines()->document()->findBlockByNumber(line);
    const qsizetype at = block.text().indexOf(text);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int begin = fragment.position() - block.position();
        if (at >= begin && at < begin + fragment.length()) {
            return fragment.charFormat().foreground().color();
        }
    }
    return {};
}

// A field's colour as the view paints it: made to read on the view's background.
QColor Colour(const CMonitorDialog& dialog, Rgb rgb) {
    return Readable(QColor(rgb.red, rgb.green, rgb.blue),
                    dialog.Lines()->palette().color(QPalette::Base));
}

// What quorlin-cli --replay prints for a capture file: its lines, then the summary.
QStringList Replayed(const QString& path) {
    std::ifstream in(path.toStdString());
    QStringList lines;
    const ReplayOutcome outcome =
        ReplayCapture(in, {}, [&](const WireEvent&, const DecodedEvent& read) {
            lines << QString::fromStdWString(MonitorLine(read));
        });
    EXPECT_TRUE(outcome.ok) << outcome.error;
    return lines;
}

TEST(MonitorDialogTest, ShowsTheBusPausesAndSavesACaptureTheReplayReadsAlike) {
    PtyBus bus;
    CMonitorDialog dialog({});
    dialog.PortList()->setCurrentText(bus.Path());
    EXPECT_FALSE(dialog.EncryptBox()->isChecked());
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    dialog.ListenButton()->click();
    ASSERT_TRUE(dialog.Listening()) << dialog.Status()->text().toStdString();
    EXPECT_FALSE(dialog.ThroughWindow());
    EXPECT_EQ(dialog.ListenButton()->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(dialog.PortList()->isEnabled());

    bus.Send(BuildMessage(40, 246));
    bus.Send(BuildMessage(1, 0, Text("ITL")));
    bus.Send(BuildMessage(40, 245));
    bus.Send(BuildMessage(1, 0, Text("Bill Validator")));
    ASSERT_TRUE(WaitUntil([&] { return ViewHolds(dialog, QStringLiteral("Bill Validator")); }))
        << dialog.Lines()->toPlainText().toStdString();
    ASSERT_EQ(ViewLines(dialog).size(), 4);
    EXPECT_TRUE(ViewLines(dialog)[0].endsWith(
        QStringLiteral("ms  req   | 28 00 BE F6 A0 | Request manufacturer id")));
    EXPECT_TRUE(ViewLines(dialog)[1].endsWith(
        QStringLiteral("| Acknowledgement | Manufacturer = ITL; 'Innovative Technology Ltd'")));
    EXPECT_TRUE(ViewLines(dialog)[2].endsWith(QStringLiteral("Request equipment category id")));
    EXPECT_TRUE(ViewLines(dialog)[3].endsWith(QStringLiteral("| Category = Bill Validator")));
    EXPECT_EQ(ColourOf(dialog, 0, QStringLiteral("28 ")), Colour(dialog, kDestinationColour));
    EXPECT_EQ(ColourOf(dialog, 0, QStringLiteral("F6")), Colour(dialog, kHeaderColour));
    EXPECT_EQ(ColourOf(dialog, 0, QStringLiteral("A0")), Colour(dialog, kCrcColour));
    EXPECT_EQ(ColourOf(dialog, 0, QStringLiteral("Request manufacturer id")),
              Colour(dialog, kHeaderColour));
    EXPECT_NE(ColourOf(dialog, 1, QStringLiteral("Manufacturer = ITL")), Colour(dialog, kHeaderColour));
    EXPECT_TRUE(dialog.SummaryBox()->toPlainText().startsWith(
        QStringLiteral("Summary: 4 frames (2 requests, 2 replies)")));

    // Paused: the lines wait, the summary and the capture go on.
    dialog.PauseButton()->click();
    EXPECT_TRUE(dialog.Paused());
    EXPECT_EQ(dialog.PauseButton()->text(), QStringLiteral("Resume"));
    bus.Send(BuildMessage(40, 254));
    bus.Send(BuildMessage(1, 0));
    ASSERT_TRUE(WaitUntil([&] {
        return dialog.SummaryBox()->toPlainText().startsWith(QStringLiteral("Summary: 6 frames"));
    }));
    EXPECT_EQ(ViewLines(dialog).size(), 4);
    EXPECT_TRUE(dialog.Status()->text().contains(QStringLiteral("2 new lines held back")))
        << dialog.Status()->text().toStdString();
    dialog.PauseButton()->click();
    EXPECT_FALSE(dialog.Paused());
    ASSERT_EQ(ViewLines(dialog).size(), 6);
    EXPECT_TRUE(ViewLines(dialog)[5].endsWith(QStringLiteral("| Poll = OK")));

    // Save while listening, then through the button once stopped: the replay gives the lines.
    QTemporaryDir dir;
    const QString early = dir.filePath(QStringLiteral("early.txt"));
    QString error;
    ASSERT_TRUE(dialog.SaveCapture(early, error)) << error.toStdString();
    EXPECT_EQ(Replayed(early), ViewLines(dialog));

    bus.Send(BuildMessage(40, 242));  // left unanswered
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(dialog).size() == 7; }));
    dialog.ListenButton()->click();
    EXPECT_FALSE(dialog.Listening());
    EXPECT_TRUE(dialog.SummaryBox()->toPlainText().contains(QStringLiteral("Replies missing: 1")));
    const QString saved = dir.filePath(QStringLiteral("bus.txt"));
    {
        CDialogScript script{[&](QDialog& d) {
            auto* files = qobject_cast<QFileDialog*>(&d);
            EXPECT_NE(files, nullptr);
            if (files == nullptr) return int{QDialog::Rejected};
            files->selectFile(saved);
            static_cast<QDialog*>(files)->accept();
            return files->result();
        }};
        dialog.SaveButton()->click();
    }
    EXPECT_EQ(Replayed(saved), ViewLines(dialog));
    EXPECT_EQ(bus.Written(), Bytes{});
}

// Each field keeps its hue and reads on the view's background, in a light palette and in a dark
// one, as in "Debug Last"; the text between fields is left in the palette's own colour.
TEST(MonitorDialogTest, FieldColoursReadOnLightAndDarkPalettes) {
    const QPalette before = QApplication::palette();
    const std::set<int> hues = {QColor(0, 255, 0).hslHue(), QColor(255, 0, 0).hslHue(),
                                QColor(0, 0, 255).hslHue(), QColor(255, 0, 255).hslHue()};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? test::DarkPalette()
                                      : QApplication::style()->standardPalette());
        PtyBus bus;
        CMonitorDialog dialog({});
        dialog.PortList()->setCurrentText(bus.Path());
        dialog.ListenButton()->click();
        ASSERT_TRUE(dialog.Listening()) << dialog.Status()->text().toStdString();
        bus.Send(BuildMessage(40, 246));
        bus.Send(BuildMessage(1, 0, Text("ITL")));
        ASSERT_TRUE(WaitUntil([&] { return ViewHolds(dialog, QStringLiteral("Manufacturer")); }));
        const QColor background = dialog.Lines()->palette().color(QPalette::Base);
        int coloured = 0;
        for (QTextBlock block = dialog.Lines()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.hasProperty(QTextFormat::ForegroundBrush)) continue;
                const QColor painted = format.foreground().color();
                EXPECT_TRUE(hues.contains(painted.hslHue())) << it.fragment().text().toStdString();
                EXPECT_GE(ContrastRatio(painted, background), 4.5)
                    << it.fragment().text().toStdString();
                ++coloured;
            }
        }
        EXPECT_GE(coloured, 8);  // destination, length, checksum and header of both frames
    }
    QApplication::setPalette(before);
}

// The checksum is chosen as quorlin-cli --monitor --checksum takes it: the same words, auto
// first chosen. A simulated bus in 8-bit sums, heard on its tap with "sum8" chosen, is read
// without a checksum failure or a skipped byte and the summary says the sum was set, not
// guessed; with "crc16" chosen the same traffic is no frame to the monitor.
TEST(MonitorDialogTest, TheChecksumIsChosenAsTheCommandLineTakesIt) {
    {
        CMonitorDialog dialog({});
        QStringList words;
        for (int i = 0; i < dialog.ChecksumList()->count(); ++i)
            words << dialog.ChecksumList()->itemText(i);
        EXPECT_EQ(words, (QStringList{"crc16", "sum8", "auto"}));
        EXPECT_EQ(dialog.ChecksumList()->currentText(),
                  QString::fromLatin1(ChecksumWord(MonitorSettings{}.checksum)));
    }
    SSimConfig config;
    config.checksum = EChecksum::Sum8;
    config.encrypt = false;
    config.fast = true;
    CPtySimulator sim(config);
    std::string error;
    ASSERT_TRUE(sim.OpenTap(error)) << error;
    ASSERT_TRUE(sim.Start(error)) << error;
    const int host = ::open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(host, 0);
    termios tio{};
    ::tcgetattr(host, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(host, TCSANOW, &tio);
    struct Case {
        const char* word;
        bool fails;
    };
    for (const Case c : {Case{"sum8", false}, Case{"crc16", true}}) {
        SCOPED_TRACE(c.word);
        CMonitorDialog dialog({});
        dialog.PortList()->setCurrentText(QString::fromStdString(sim.TapPath()));
        dialog.ChecksumList()->setCurrentText(QString::fromLatin1(c.word));
        dialog.ListenButton()->click();
        ASSERT_TRUE(dialog.Listening()) << dialog.Status()->text().toStdString();
        EXPECT_FALSE(dialog.ChecksumList()->isEnabled());
        for (const std::uint8_t header : {254, 246, 245}) {
            const Bytes request = BuildSum8Message(40, kHostSourceAddress, header);
            ASSERT_EQ(::write(host, request.data(), request.size()),
                      static_cast<ssize_t>(request.size()));
        }
        const auto summary = [&] { return dialog.SummaryBox()->toPlainText(); };
        if (c.fails) {
            ASSERT_TRUE(WaitUntil([&] { return !summary().contains("Bytes skipped: 0"); }))
                << summary().toStdString();
            EXPECT_TRUE(summary().contains("Checksum: 16-bit CRC (as set)"))
                << summary().toStdString();
        } else {
            ASSERT_TRUE(WaitUntil([&] {
                return summary().startsWith("Summary: 6 frames (3 requests, 3 replies)");
            })) << summary().toStdString();
            EXPECT_TRUE(summary().contains("Checksum failures: 0\nBytes skipped: 0\n"))
                << summary().toStdString();
            EXPECT_TRUE(summary().contains("Checksum: 8-bit sum (as set)"))
                << summary().toStdString();
            EXPECT_FALSE(ViewHolds(dialog, QStringLiteral("! checksum failed")));
        }
        dialog.ListenButton()->click();
    }
    ::close(host);
    sim.Stop();
}

// At 1366x768 the monitor opens whole, its buttons on screen; its view follows new lines,
// stays where the operator scrolled up to, and follows again once they are back at the end.
TEST(MonitorDialogTest, OpensWithinALaptopScreenAndFollowsNewLines) {
    PtyBus bus;
    CMonitorDialog dialog({});
    dialog.show();
    EXPECT_LE(dialog.width(), 1366 - 40);
    EXPECT_LE(dialog.height(), 768 - 100);
    dialog.PortList()->setCurrentText(bus.Path());
    dialog.ListenButton()->click();
    ASSERT_TRUE(dialog.Listening()) << dialog.Status()->text().toStdString();
    QScrollBar* bar = dialog.Lines()->verticalScrollBar();
    // Long frames: their lines wrap, and the view learns how tall they are only as it lays
    // them out, after they went in.
    auto send = [&](int frames) {
        Bytes burst;
        for (int k = 0; k < frames; ++k) {
            const Bytes frame = BuildMessage(40, 214, Bytes(120, static_cast<std::uint8_t>(k)));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        bus.Send(burst);
    };
    auto atEnd = [&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };

    send(200);
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(dialog).size() == 200 && atEnd(); }))
        << ViewLines(dialog).size() << " lines, bar at " << bar->value() << " of "
        << bar->maximum();
    send(100);
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(dialog).size() == 300 && atEnd(); }))
        << ViewLines(dialog).size() << " lines, bar at " << bar->value() << " of "
        << bar->maximum();

    bar->setValue(10);  // the operator scrolls up to read
    send(100);
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(dialog).size() == 400; }));
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), 10);

    bar->setValue(bar->maximum());  // and back to the end
    send(100);
    ASSERT_TRUE(WaitUntil([&] { return ViewLines(dialog).size() == 500 && atEnd(); }));
}

// What the operator gets wrong is said, and nothing starts listening.
TEST(MonitorDialogTest, RefusesWhatCannotBeListenedTo) {
    PtyBus bus;
    struct Case {
        QString port;
        QString baud;
        bool encrypt;
        QString code;
        QString said;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("9600"), false, QString(),
         QStringLiteral("Choose the port to listen on.")},
        {bus.Path(), QStringLiteral("0"), false, QString(),
         QStringLiteral("The baud rate must be a whole number from 1 to 4000000.")},
        {bus.Path(), QStringLiteral("9600"), true, QStringLiteral("1234"),
         QStringLiteral("Illegal code format")},
        {QStringLiteral("/nonexistent/quorlin-port"), QStringLiteral("9600"), false, QString(),
         QStringLiteral("Cannot listen on /nonexistent/quorlin-port: ")},
    };
    for (const Case& c : cases) {
        CMonitorDialog dialog({});
        dialog.PortList()->setCurrentText(c.port);
        dialog.BaudList()->setCurrentText(c.baud);
        dialog.EncryptBox()->setChecked(c.encrypt);
        dialog.CodeEdit()->setText(c.code);
        CDialogScript script{CDialogScript::Accept()};
        dialog.ListenButton()->click();
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(script.seen.front().startsWith(c.said)) << script.seen.front().toStdString();
        EXPECT_FALSE(dialog.Listening());
        EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    }
}

// "Monitor..." on the window, the simulated device behind the window's port: that port is the
// window's, so the monitor hears it through the window's reader, enciphered as the window is,
// and shows the window's own command and the device's reply.
TEST(MonitorDialogTest, OnTheWindowsPortItHearsTheWindowsOwnReader) {
    test::CTempProfile profile;
    CQuorlinApp app(CStartOptions{{}, true, true});
    ASSERT_TRUE(app.Start()) << app.Error().toStdString();
    CQuorlinDlg& window = *app.Window();
    ASSERT_TRUE(window.Driver().PortOpen());
    auto* command = window.findChild<QAction*>(QString::fromLatin1(kMonitorCommandName));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("&Monitor..."));
    command->trigger();
    auto* dialog = window.findChild<CMonitorDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    command->trigger();  // the open one comes to the front; no second one
    EXPECT_EQ(window.findChildren<CMonitorDialog*>().size(), 1);

    EXPECT_TRUE(dialog->EncryptBox()->isChecked());
    EXPECT_EQ(dialog->CodeEdit()->text(), QStringLiteral("581736"));
    EXPECT_NE(dialog->PortList()->findText(window.Driver().PortPath()), -1);
    dialog->PortList()->setCurrentText(window.Driver().PortPath());
    dialog->ListenButton()->click();
    ASSERT_TRUE(dialog->Listening());
    EXPECT_TRUE(dialog->ThroughWindow());
    EXPECT_TRUE(
        dialog->Status()->text().contains(QStringLiteral("through the window's own reader")));

    window.PostCommand({246, 0});
    ASSERT_TRUE(WaitUntil([&] { return ViewHolds(*dialog, QStringLiteral("Manufacturer = ITL")); }))
        << dialog->Lines()->toPlainText().toStdString();
    EXPECT_TRUE(ViewHolds(*dialog, QStringLiteral("| Request manufacturer id")));
    EXPECT_TRUE(window.Driver().PortOpen());

    // Escape closes the monitor, which stops it; the window goes on with its port.
    QPointer<CMonitorDialog> closed = dialog;
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return closed.isNull(); }));
    window.PostCommand({254, 0});
    ASSERT_TRUE(
        WaitUntil([&] { return window.Log().Text().contains(QStringLiteral("Poll = OK")); }));

    // The window may close while its monitor still listens through it.
    command->trigger();
    dialog = window.findChild<CMonitorDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->PortList()->setCurrentText(window.Driver().PortPath());
    dialog->ListenButton()->click();
    ASSERT_TRUE(dialog->ThroughWindow());
    app.Finish();
}

}  // namespace
}  // namespace quorlin
