// The settings dialog, the one-line input dialog and the inhibit dialog, driven as the operator
// would: values in, controls changed, buttons pressed, values out.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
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

const QStringList kComPorts = {"COM1", "COM2", "COM3", "COM4", "COM5",
                               "COM6", "COM7", "COM8", "COM9", "COM10"};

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
    const char* shownPort;  // "" when no entry is selected
    const char* shownBaud;
    const char* okPort;  // what "OK" without touching the lists returns
    const char* okBaud;
};

TEST(ComSetTest, SelectionFromCurrentValues) {
    const SelectionCase cases[] = {
        {"COM1", "9600", "COM1", "9600", "COM1", "9600"},
        {"COM10", "19200", "COM10", "19200", "COM10", "19200"},
        {"com3", "4800", "COM3", "4800", "COM3", "4800"},
        // A port that is not listed selects nothing and comes back unchanged.
        {"/dev/ttyUSB7", "9600", "", "9600", "/dev/ttyUSB7", "9600"},
        // A baud rate that is not listed shows "4800", which "OK" then returns.
        {"COM2", "38400", "COM2", "4800", "COM2", "4800"},
        // Prefixes: the first entry that begins with the text, baud search from the second.
        {"COM", "1", "COM1", "19200", "COM1", "19200"},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " " + c.baud);
        CComSet dialog(nullptr, kComPorts);
        dialog.SetValues(Values(c.port, c.baud));
        EXPECT_EQ(dialog.PortList()->currentText(), QString(c.shownPort));
        EXPECT_EQ(dialog.PortList()->currentIndex() < 0, QString(c.shownPort).isEmpty());
        EXPECT_EQ(dialog.PortList()->placeholderText(), QString(c.port));  // shown when unlisted
        EXPECT_EQ(dialog.BaudList()->currentText(), QString(c.shownBaud));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Values().port, QString(c.okPort));
        EXPECT_EQ(dialog.Values().baud, QString(c.okBaud));
    }
}

TEST(ComSetTest, ControlsAndTheirValues) {
    CComSet dialog(nullptr, kComPorts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Communication Setting"));
    ASSERT_EQ(dialog.BaudList()->count(), 3);
    EXPECT_EQ(dialog.BaudList()->itemText(0), QStringLiteral("4800"));
    EXPECT_EQ(dialog.BaudList()->itemText(2), QStringLiteral("19200"));
    EXPECT_EQ(FindControl<QComboBox>(&dialog, CComSet::kPortId), dialog.PortList());
    EXPECT_EQ(FindControl<QCheckBox>(&dialog, CComSet::kEncryptId)->text(),
              QStringLiteral("Use Encryption Layer"));
    EXPECT_EQ(FindControl<QCheckBox>(&dialog, CComSet::kEchoId)->text(),
              QStringLiteral("Interface echoes the host's bytes"));
    EXPECT_EQ(FindControl<QPushButton>(&dialog, 2)->text(), QStringLiteral("CANCEL"));

    dialog.SetValues(Values("COM1", "9600"));
    EXPECT_EQ(dialog.DestinationEdit()->text(), QStringLiteral("40"));
    EXPECT_EQ(dialog.TimeoutEdit()->text(), QStringLiteral("1000"));
    EXPECT_TRUE(dialog.EncryptBox()->isChecked());
    EXPECT_TRUE(dialog.EchoBox()->isChecked()) << "on unless told otherwise";

    dialog.PortList()->setCurrentIndex(9);
    dialog.BaudList()->setCurrentIndex(0);
    dialog.DestinationEdit()->Edit()->setText(QStringLiteral("255"));
    dialog.TimeoutEdit()->setText(QStringLiteral("0"));
    dialog.EncryptBox()->setChecked(false);
    dialog.EchoBox()->setChecked(false);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Values().port, QStringLiteral("COM10"));
    EXPECT_EQ(dialog.Values().baud, QStringLiteral("4800"));
    EXPECT_EQ(dialog.Values().destination, 255);
    EXPECT_EQ(dialog.Values().timeout, 0);
    EXPECT_EQ(dialog.Values().encrypt, 0);
    EXPECT_EQ(dialog.Values().echo, 0);
}

TEST(ComSetTest, TypedBaudCountsOnlyWhenItNamesAnEntry) {
    CComSet dialog(nullptr, kComPorts);
    dialog.SetValues(Values("COM1", "9600"));
    dialog.BaudList()->setEditText(QStringLiteral("19200"));
    dialog.accept();
    EXPECT_EQ(dialog.Values().baud, QStringLiteral("19200"));

    CComSet other(nullptr, kComPorts);
    other.SetValues(Values("COM1", "9600"));
    other.BaudList()->setEditText(QStringLiteral("115200"));
    other.accept();
    EXPECT_EQ(other.Values().baud, QStringLiteral("9600"));
}

struct RefusalCase {
    const char* destination;
    const char* timeout;
    int offendingId;  // 0: accepted
};

TEST(ComSetTest, RefusesBadNumbersAndKeepsTheDialogOpen) {
    const RefusalCase cases[] = {
        {"255", "0", 0},
        {"0", "4294967", 0},
        {"256", "1000", CComSet::kDestinationId},
        {"", "1000", CComSet::kDestinationId},
        {"40", "", CComSet::kTimeoutId},
        {"40", "9999999999", CComSet::kTimeoutId},
        {"999", "", CComSet::kDestinationId},  // the first failing check speaks
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + " / " + c.timeout);
        CComSet dialog(nullptr, kComPorts);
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
                                                : QStringLiteral("unsigned integer")));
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
    CComSet dialog(nullptr, kComPorts);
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

TEST(ComSetTest, PortListStartsWithTenComPorts) {
    const QStringList entries = StandardPortEntries();
    ASSERT_GE(entries.size(), 10);
    EXPECT_EQ(entries.mid(0, 10), kComPorts);
}

TEST(ComSetTest, PresentSerialPortsOnAMachineOfOurOwn) {
    QTemporaryDir root;
    const QString dev = root.path() + "/dev";
    const QString sys = root.path() + "/sys";
    QDir().mkpath(dev + "/serial/by-id");
    for (const char* name : {"ttyS0", "ttyS1", "ttyS10", "ttyS2", "ttyUSB10", "ttyUSB2", "ttyACM0",
                             "ttyS", "ttyUSBx", "tty0", "ttyprintk"}) {
        QFile(dev + "/" + name).open(QIODevice::WriteOnly);
    }
    // ttyS1 has no chip behind it; ttyS2 and ttyS10 are not known to sysfs and are kept.
    for (const auto& [name, type] : {std::pair{"ttyS0", "4\n"}, std::pair{"ttyS1", "0\n"}}) {
        QDir().mkpath(sys + "/class/tty/" + name);
        QFile file(sys + "/class/tty/" + name + "/type");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(type);
    }
    QFile::link(dev + "/ttyUSB2", dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0");
    QFile::link(dev + "/ttyACM0", dev + "/serial/by-id/usb-Arduino-if00");

    EXPECT_EQ(
        PresentSerialPorts(dev, sys),
        QStringList({dev + "/ttyS0", dev + "/ttyS2", dev + "/ttyS10", dev + "/ttyUSB2",
                     dev + "/ttyUSB10", dev + "/ttyACM0", dev + "/serial/by-id/usb-Arduino-if00",
                     dev + "/serial/by-id/usb-FTDI_FT232R-if00-port0"}));
    EXPECT_TRUE(PresentSerialPorts(root.path() + "/none", sys).isEmpty());
}

TEST(ComSetTest, ExactPortWinsOverALongerEntry) {
    const QStringList ports = kComPorts + QStringList{"/dev/ttyUSB10", "/dev/ttyUSB1"};
    CComSet dialog(nullptr, ports);
    dialog.SetValues(Values("/dev/ttyUSB1", "9600"));
    EXPECT_EQ(dialog.PortList()->currentText(), QStringLiteral("/dev/ttyUSB1"));
}

TEST(InputDialogTest, DefaultIsSelectedAndOkTakesTheText) {
    CInputDialog dialog(QStringLiteral("Enter font fize"));
    dialog.SetValue(QStringLiteral("10"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quorlin"));
    EXPECT_EQ(FindControl<QLabel>(&dialog, CInputDialog::kPromptId)->text(),
              QStringLiteral("Enter font fize"));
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
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dialog"));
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
        {CMIStatus::kFlipId, "Filp", 0xFF5A},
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
