// The settings dialog, the one-line input dialog and the inhibit dialog, driven as the operator
// would: values in, controls changed, buttons pressed, values out.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "gui/comset.h"
#include "gui/control_id.h"
#include "gui/input_dialog.h"
#include "gui/mistatus.h"
#include "qt_support.h"

namespace quorlin {
namespace {

using test::CDialogScript;

// The ports of a machine with one UART, two USB adapters and the simulator running.
const QList<CPortChoice> kPorts = {
    {"/dev/ttyS0", ""},
    {"/dev/ttyUSB1", "FTDI FT232R USB UART (usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0)"},
    {"/dev/ttyUSB10", "Prolific PL2303"},
    {"/dev/pts/7", "simulated device"},
};

CComSetValues Values(const QString& port, const QString& baud) {
    CComSetValues v;
    v.port = port;
    v.baud = baud;
    v.destination = 40;
    v.timeout = 1000;
    v.encrypt = 1;
    return v;
}

struct SelectionCase {
    const char* port;
    const char* baud;
    const char* shownPort;  // the port field's text
    const char* shownBaud;
    const char* okPort;  // what "OK" without touching the lists returns
    const char* okBaud;
};

TEST(ComSetTest, SelectionFromCurrentValues) {
    const SelectionCase cases[] = {
        {"/dev/ttyUSB1", "9600",
         "/dev/ttyUSB1 \u2013 FTDI FT232R USB UART (usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0)",
         "9600", "/dev/ttyUSB1", "9600"},
        // A saved COMn is the UART it names, and stays as it was saved.
        {"COM1", "19200", "/dev/ttyS0", "19200", "COM1", "19200"},
        {"ttyUSB10", "4800", "/dev/ttyUSB10 \u2013 Prolific PL2303", "4800", "ttyUSB10", "4800"},
        // A port that is not listed stays in the field as saved and comes back unchanged.
        {"com3", "9600", "com3", "9600", "com3", "9600"},
        {"/dev/ttyUSB7", "9600", "/dev/ttyUSB7", "9600", "/dev/ttyUSB7", "9600"},
        // A baud rate that is not listed shows "4800", which "OK" then returns; a prefix
        // selects the first entry that begins with it, searching from the second.
        {"/dev/pts/7", "38400", "/dev/pts/7 \u2013 simulated device", "4800", "/dev/pts/7", "4800"},
        {"/dev/pts/7", "1", "/dev/pts/7 \u2013 simulated device", "19200", "/dev/pts/7", "19200"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud);
        CComSet dialog(nullptr, kPorts);
        dialog.SetValues(Values(c.port, c.baud));
        EXPECT_EQ(dialog.PortList()->currentText(), QString(c.shownPort));
        EXPECT_EQ(dialog.BaudList()->currentText(), QString(c.shownBaud));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Values().port, QString(c.okPort));
        EXPECT_EQ(dialog.Values().baud, QString(c.okBaud));
    }
}

// Picking an entry gives its path; anything typed is taken as a port name when it is one.
TEST(ComSetTest, PickedOrTypedPorts) {
    struct Case {
        const char* typed;  // nullptr: pick entry `pick`
        int pick;
        const char* port;  // nullptr: refused
    };
    const Case cases[] = {
        {nullptr, 1, "/dev/ttyUSB1"},
        {nullptr, 3, "/dev/pts/7"},
        {nullptr, 0, "COM1"},  // the entry the saved name stands for keeps the name
        {"/dev/ttyACM3", -1, "/dev/ttyACM3"},
        {"  ttyUSB4 ", -1, "ttyUSB4"},
        {"/dev/serial/by-id/usb-Arduino-if00", -1, "/dev/serial/by-id/usb-Arduino-if00"},
        {"../ttyUSB0", -1, nullptr},
        {"rfc2217://bench-7.lab:2217", -1, "rfc2217://bench-7.lab:2217"},
        {" tcp://10.0.0.5:4001 ", -1, "tcp://10.0.0.5:4001"},
        {"tcp://10.0.0.5", -1, nullptr},
        {"usb/ttyUSB0", -1, nullptr},
        {"", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed != nullptr ? c.typed : std::to_string(c.pick));
        CComSet dialog(nullptr, kPorts);
        dialog.SetValues(Values("COM1", "9600"));
        if (c.typed != nullptr) {
            dialog.PortList()->setEditText(QString::fromLatin1(c.typed));
        } else {
            dialog.PortList()->setCurrentIndex(c.pick);
        }
        CDialogScript script;
        if (c.port == nullptr) script.Then(CDialogScript::Accept());
        dialog.accept();
        if (c.port != nullptr) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.Values().port, QString::fromLatin1(c.port));
            continue;
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(script.seen[0].contains(QStringLiteral("port name")));
        EXPECT_EQ(dialog.Values().port, QStringLiteral("COM1"));
        QWidget* focus = dialog.focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus == dialog.PortList() || focus->parentWidget() == dialog.PortList());
    }
}

TEST(ComSetTest, ControlsAndTheirValues) {
    CComSet dialog(nullptr, kPorts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Communication Setting"));
    ASSERT_EQ(dialog.BaudList()->count(), 3);
    EXPECT_EQ(dialog.BaudList()->itemText(0), QStringLiteral("4800"));
    EXPECT_EQ(dialog.BaudList()->itemText(2), QStringLiteral("19200"));
    EXPECT_EQ(FindControl<QComboBox>(&dialog, CComSet::kPortId), dialog.PortList());
    EXPECT_EQ(FindControl<QCheckBox>(&dialog, CComSet::kEncryptId)->text(),
              QStringLiteral("Use Encryption Layer"));
    EXPECT_EQ(FindControl<QCheckBox>(&dialog, CComSet::kEchoId)->text(),
              QStringLiteral("Interface echoes the host's bytes"));
    // The desktop's button order and words: in a button box, "Cancel" as the platform says it.
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->buttonRole(FindControl<QPushButton>(&dialog, 1)),
              QDialogButtonBox::AcceptRole);
    EXPECT_EQ(buttons->buttonRole(FindControl<QPushButton>(&dialog, 2)),
              QDialogButtonBox::RejectRole);
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 2)->text().remove(QLatin1Char('&')),
              QStringLiteral("Cancel"));
    // Each label's mnemonic leads to its field.
    QStringList labels;
    for (auto* label : dialog.findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) labels << label->text();
    }
    labels.sort();
    EXPECT_EQ(labels, QStringList({"&Baudrate:", "&Destination Address:", "Communication &Port:",
                                   "Default &TimeOut[ms]:"}));

    dialog.SetValues(Values("COM1", "9600"));
    EXPECT_EQ(dialog.DestinationEdit()->text(), QStringLiteral("40"));
    EXPECT_EQ(dialog.TimeoutEdit()->text(), QStringLiteral("1000"));
    EXPECT_TRUE(dialog.EncryptBox()->isChecked());
    EXPECT_TRUE(dialog.EchoBox()->isChecked()) << "on unless told otherwise";

    dialog.PortList()->setCurrentIndex(2);
    dialog.BaudList()->setCurrentIndex(0);
    dialog.DestinationEdit()->Edit()->setText(QStringLiteral("255"));
    dialog.TimeoutEdit()->setText(QStringLiteral("1"));
    dialog.EncryptBox()->setChecked(false);
    dialog.EchoBox()->setChecked(false);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().port, QStringLiteral("/dev/ttyUSB10"));
    EXPECT_EQ(dialog.Values().baud, QStringLiteral("4800"));
    EXPECT_EQ(dialog.Values().destination, 255);
    EXPECT_EQ(dialog.Values().timeout, 1);
    EXPECT_EQ(dialog.Values().encrypt, 0);
    EXPECT_EQ(dialog.Values().echo, 0);
}

TEST(ComSetTest, TypedBaudCountsOnlyWhenItNamesAnEntryAndIsRefusedOtherwise) {
    CComSet dialog(nullptr, kPorts);
    dialog.SetValues(Values("COM1", "9600"));
    dialog.BaudList()->setEditText(QStringLiteral("19200"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().baud, QStringLiteral("19200"));

    CComSet other(nullptr, kPorts);
    other.SetValues(Values("COM1", "9600"));
    other.show();
    other.BaudList()->setEditText(QStringLiteral("115200"));
    CDialogScript script{CDialogScript::Accept()};
    other.accept();
    EXPECT_EQ(other.result(), QDialog::Rejected) << "still open";
    EXPECT_EQ(other.Values().baud, QStringLiteral("9600"));
    ASSERT_EQ(script.seen.size(), 1);
    EXPECT_EQ(script.seen.front(), QStringLiteral("The baud rate must be one of 4800, 9600, 19200: "
                                                  "ccTalk devices run at these speeds. Pick one "
                                                  "from the list."));
    QWidget* focus = other.focusWidget();
    EXPECT_TRUE(focus == other.BaudList() || (focus && focus->parentWidget() == other.BaudList()));
}

struct RefusalCase {
    const char* destination;
    const char* timeout;
    int offendingId;  // 0: accepted
};

TEST(ComSetTest, RefusesBadNumbersAndKeepsTheDialogOpen) {
    const RefusalCase cases[] = {
        {"255", "1", 0},
        {"0", "3600000", 0},
        {"40", "3600001", CComSet::kTimeoutId},  // the range --timeout and the profile have
        {"256", "1000", CComSet::kDestinationId},
        {"", "1000", CComSet::kDestinationId},
        {"40", "", CComSet::kTimeoutId},
        // No reply comes within 0 ms: every request would fail.
        {"40", "0", CComSet::kTimeoutId},
        {"40", "2147483648", CComSet::kTimeoutId},
        {"40", "9999999999", CComSet::kTimeoutId},
        {"999", "", CComSet::kDestinationId},  // the first failing check speaks
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " / " + c.timeout);
        CComSet dialog(nullptr, kPorts);
        dialog.SetValues(Values("COM4", "9600"));
        dialog.DestinationEdit()->Edit()->setText(QString(c.destination));
        dialog.TimeoutEdit()->setText(QString(c.timeout));
        CDialogScript script;
        if (c.offendingId != 0) script.Then(CDialogScript::Accept());
        dialog.accept();
        if (c.offendingId == 0) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            continue;
        }
        EXPECT_EQ(dialog.result(), QDialog::Rejected);  // still open, nothing taken
        EXPECT_EQ(dialog.Values().destination, 40);
        EXPECT_EQ(dialog.Values().timeout, 1000);
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(script.seen[0].contains(c.offendingId == CComSet::kDestinationId
                                                ? QStringLiteral("0 and 255")
                                                : QStringLiteral("between 1 and 3600000")))
            << script.seen[0].toStdString();
        QWidget* focus = dialog.focusWidget();
        ASSERT_NE(focus, nullptr);
        const bool inOffendingEdit =
            focus->objectName() == ControlName(c.offendingId) ||
            (focus->parentWidget() != nullptr &&
             focus->parentWidget()->objectName() == ControlName(c.offendingId));
        EXPECT_TRUE(inOffendingEdit) << focus->objectName().toStdString();
    }
}

TEST(ComSetTest, SpinStaysWithinAByteAndEditTakesDigitsOnly) {
    CComSet dialog(nullptr, kPorts);
    dialog.SetValues(Values("COM1", "9600"));
    CByteSpin* spin = dialog.DestinationEdit();
    spin->Edit()->setText(QStringLiteral("254"));
    spin->stepBy(1);
    spin->stepBy(1);
    EXPECT_EQ(spin->text(), QStringLiteral("255"));
    spin->Edit()->setText(QStringLiteral("1"));
    spin->stepBy(-5);
    EXPECT_EQ(spin->text(), QStringLiteral("0"));
    // A number typed out of range is brought back into range by the arrows.
    spin->Edit()->setText(QStringLiteral("300"));
    spin->stepBy(1);
    EXPECT_EQ(spin->text(), QStringLiteral("255"));
    spin->Edit()->clear();
    QTest::keyClicks(spin->Edit(), QStringLiteral("4x-2"));
    EXPECT_EQ(spin->text(), QStringLiteral("42"));
}

TEST(ComSetTest, CancelChangesNothing) {
    CComSetValues values = Values("COM3", "19200");
    CDialogScript script{[](QDialog& d) {
        auto& dialog = static_cast<CComSet&>(d);
        dialog.PortList()->setCurrentIndex(0);
        dialog.BaudList()->setCurrentIndex(0);
        dialog.DestinationEdit()->Edit()->setText(QStringLiteral("7"));
        dialog.TimeoutEdit()->setText(QStringLiteral("5"));
        dialog.EncryptBox()->setChecked(false);
        dialog.EchoBox()->setChecked(false);
        dialog.reject();
        return dialog.result();
    }};
    EXPECT_FALSE(EditComSettings(nullptr, values));
    EXPECT_EQ(values.port, QStringLiteral("COM3"));
    EXPECT_EQ(values.baud, QStringLiteral("19200"));
    EXPECT_EQ(values.destination, 40);
    EXPECT_EQ(values.timeout, 1000);
    EXPECT_EQ(values.encrypt, 1);
    EXPECT_EQ(values.echo, 1);
}

// The list holds the ports present and the extra ones given, never COMn aliases.
TEST(ComSetTest, PresentPortsAndTheSimulatorsPort) {
    int master = -1;
    int slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const QString pty = QString::fromLocal8Bit(name);
    const QList<CPortChoice> choices =
        PresentPortChoices({{pty, QStringLiteral("simulated device")},
                            {QStringLiteral("/nonexistent/pts/9"), QStringLiteral("gone")}});
    ASSERT_FALSE(choices.isEmpty());
    EXPECT_EQ(choices.back().path, pty);
    EXPECT_EQ(choices.back().description, QStringLiteral("simulated device"));
    for (const CPortChoice& choice : choices) {
        EXPECT_TRUE(choice.path.startsWith(QLatin1Char('/'))) << choice.path.toStdString();
        EXPECT_NE(choice.path, QStringLiteral("/nonexistent/pts/9"));
    }

    // And the dialog that "Setup" shows lists it.
    CComSetValues values = Values(pty, "9600");
    CDialogScript script{[&](QDialog& d) {
        auto& dialog = static_cast<CComSet&>(d);
        EXPECT_EQ(dialog.PortList()->currentText(),
                  pty + QStringLiteral(" \u2013 simulated device"));
        return CDialogScript::Cancel()(d);
    }};
    EditComSettings(nullptr, values, {{pty, QStringLiteral("simulated device")}});
    ::close(slave);
    ::close(master);
}

TEST(ComSetTest, WhatTheListSaysOfAPort) {
    struct Case {
        CPortInfo info;
        const char* said;
    };
    const auto info = [](const char* vendor, const char* model, const char* byId, bool access) {
        CPortInfo port;
        port.path = "/dev/ttyUSB0";
        port.vendor = vendor;
        port.model = model;
        port.byId = byId;
        port.accessible = access;
        return port;
    };
    const Case cases[] = {
        {info("FTDI", "FT232R USB UART", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", true),
         "FTDI FT232R USB UART (usb-FTDI_FT232R-if00-port0)"},
        {info("", "", "", true), ""},
        {info("", "", "", false), "[no access]"},
        {info("Prolific", "", "", false), "Prolific [no access]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PortDescription(c.info), QString::fromUtf8(c.said));
    }
    EXPECT_EQ(PortChoiceText({"/dev/ttyS0", ""}), QStringLiteral("/dev/ttyS0"));
}

TEST(InputDialogTest, DefaultIsSelectedAndOkTakesTheText) {
    CInputDialog dialog(QStringLiteral("Enter font size"));
    dialog.SetValue(QStringLiteral("10"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorlin"));
    EXPECT_EQ(FindControl<QLabel>(&dialog, CInputDialog::kPromptId)->text(),
              QStringLiteral("Enter font size"));
    dialog.show();
    EXPECT_EQ(dialog.Edit()->selectedText(), QStringLiteral("10"));
    QTest::keyClicks(dialog.Edit(), QStringLiteral("12"));  // typing replaces the default
    EXPECT_EQ(dialog.Edit()->text(), QStringLiteral("12"));
    dialog.accept();
    EXPECT_EQ(dialog.Value(), QStringLiteral("12"));
}

TEST(InputDialogTest, CancelKeepsTheValue) {
    QString value = QStringLiteral("GB");
    {
        CDialogScript script{[](QDialog& d) {
            static_cast<CInputDialog&>(d).Edit()->setText(QStringLiteral("XX"));
            d.reject();
            return d.result();
        }};
        EXPECT_FALSE(AskText(nullptr, QStringLiteral("Enter country code [ 2 chars ]"), value));
    }
    EXPECT_EQ(value, QStringLiteral("GB"));
    CDialogScript script{CDialogScript::Type(QStringLiteral("gb"))};
    EXPECT_TRUE(AskText(nullptr, QStringLiteral("Enter country code [ 2 chars ]"), value));
    EXPECT_EQ(value, QStringLiteral("gb"));
}

TEST(MIStatusTest, BoxesFollowTheMask) {
    CMIStatus dialog;
    dialog.SetMask(0x00A5);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bill Inhibits"));
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 2)->text().remove(QLatin1Char('&')),
              QStringLiteral("Cancel"));
    auto* meaning = dialog.findChild<QLabel*>(QStringLiteral("inhibitMeaning"));
    ASSERT_NE(meaning, nullptr);
    EXPECT_TRUE(meaning->text().contains(QStringLiteral("Bill 16 ... Bill 9, Bill 8 ... Bill 1")));
    QStringList ticked;
    for (int k = 0; k < CMIStatus::kBills; ++k) {
        auto* box = FindControl<QCheckBox>(&dialog, CMIStatus::BoxId(k));
        ASSERT_NE(box, nullptr) << k;
        EXPECT_EQ(box->text(), QStringLiteral("Bill %1").arg(k + 1));
        if (box->isChecked()) ticked << box->text();
    }
    EXPECT_EQ(ticked, QStringList({"Bill 1", "Bill 3", "Bill 6", "Bill 8"}));
    EXPECT_EQ(CMIStatus::BoxId(0), 1022);
    EXPECT_EQ(CMIStatus::BoxId(2), 1024);
    EXPECT_EQ(CMIStatus::BoxId(3), 1032);
    EXPECT_EQ(CMIStatus::BoxId(15), 1044);
}

TEST(MIStatusTest, ButtonsThenOk) {
    struct Case {
        int button;
        const char* text;
        std::uint16_t mask;
    };
    const Case cases[] = {
        {CMIStatus::kFlipId, "Flip", 0xFF5A},
        {CMIStatus::kLowerId, "Lower", 0x00FF},
        {CMIStatus::kUpperId, "Upper", 0xFF00},
        {CMIStatus::kEnableAllId, "Enable All", 0xFFFF},
        {CMIStatus::kInhibitAllId, "Inhibit All", 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint16_t chosen = 0x1234;
        CDialogScript script{[&c](QDialog& d) {
            auto* button = FindControl<QPushButton>(&d, c.button);
            EXPECT_EQ(button->text(), QString(c.text));
            button->click();
            FindControl<QPushButton>(&d, 1)->click();  // "OK"
            return d.result();
        }};
        EXPECT_TRUE(AskInhibitMask(nullptr, 0x00A5, chosen));
        EXPECT_EQ(chosen, c.mask);
    }
}

TEST(MIStatusTest, ButtonsStartFromTheBoxesAsTheOperatorLeftThem) {
    CMIStatus dialog;
    dialog.SetMask(0x0000);
    dialog.Box(15)->setChecked(true);
    FindControl<QPushButton>(&dialog, CMIStatus::kFlipId)->click();
    dialog.accept();
    EXPECT_EQ(dialog.Mask(), 0x7FFF);
}

TEST(MIStatusTest, CancelChangesNothing) {
    std::uint16_t chosen = 0x1234;
    CDialogScript script{[](QDialog& d) {
        FindControl<QPushButton>(&d, CMIStatus::kEnableAllId)->click();
        FindControl<QPushButton>(&d, 2)->click();  // "Cancel"
        return d.result();
    }};
    EXPECT_FALSE(AskInhibitMask(nullptr, 0x00A5, chosen));
    EXPECT_EQ(chosen, 0x1234);
}

TEST(MIStatusTest, EscapeCancels) {
    std::uint16_t chosen = 0x1234;
    CDialogScript script{[](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    }};
    EXPECT_FALSE(AskInhibitMask(nullptr, 0x00A5, chosen));
    EXPECT_EQ(chosen, 0x1234);
}

}  // namespace
}  // namespace quorlin
