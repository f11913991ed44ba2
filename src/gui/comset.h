// CComSet: the "Communication Setting" dialog. The caller sets the link settings, shows it,
// and after "OK" reads them back; the dialog itself neither opens ports nor writes the
// profile. "OK" is refused, with a message and the focus in the offending edit, while the
// destination is not a whole number from 0 to 255 or the time-out is not an unsigned whole
// number.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace quorlin {

struct CComSetValues {
    QString port;
    QString baud;
    std::uint8_t destination = 40;
    int timeout = 1000;  // milliseconds
    int encrypt = 0;     // 1 = on
    int echo = 1;        // 1 = the interface returns the host's bytes
};

// The destination edit with its spin arrows: the edit takes digits only and may hold any
// number (so that "OK" can refuse what is out of range); the arrows and arrow keys step the
// number and never leave 0 to 255.
class CByteSpin : public QAbstractSpinBox {
    Q_OBJECT
  public:
    explicit CByteSpin(QWidget* parent = nullptr);
    QLineEdit* Edit() const { return lineEdit(); }
    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;

  protected:
    StepEnabled stepEnabled() const override;

  private:
    int Number() const;  // the edit's number, -1 when it holds none
};

class CComSet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPortId = 1025;
    static constexpr int kBaudId = 1026;
    static constexpr int kDestinationId = 1003;
    static constexpr int kTimeoutId = 1029;
    static constexpr int kEncryptId = 1022;
    static constexpr int kEchoId = 1030;

    // `ports`: the entries of the port list (StandardPortEntries() when not given).
    explicit CComSet(QWidget* parent = nullptr, QStringList ports = {});

    // Writes the values into the controls and selects the matching list entries.
    void SetValues(const CComSetValues& values);
    const CComSetValues& Values() const { return values_; }

    QComboBox* PortList() const { return port_; }
    QComboBox* BaudList() const { return baud_; }
    CByteSpin* DestinationEdit() const { return destination_; }
    QLineEdit* TimeoutEdit() const { return timeout_; }
    QCheckBox* EncryptBox() const { return encrypt_; }
    QCheckBox* EchoBox() const { return echo_; }

    void accept() override;

  private:
    QComboBox* port_;
    QComboBox* baud_;
    CByteSpin* destination_;
    QLineEdit* timeout_;
    QCheckBox* encrypt_;
    QCheckBox* echo_;
    CComSetValues values_;
};

// "COM1" to "COM10", then the serial ports present on this machine.
QStringList StandardPortEntries();

// The serial ports present: /dev/ttyS* with a UART behind them, /dev/ttyUSB*, /dev/ttyACM*
// (each in number order) and the stable /dev/serial/by-id/* links. The roots are parameters so
// that tests can lay out a machine of their own.
QStringList PresentSerialPorts(const QString& devRoot = QStringLiteral("/dev"),
                               const QString& sysRoot = QStringLiteral("/sys"));

// The list-selection rule of the dialog: the first entry, from `start` round to the one before
// it, whose text begins with `text`, letter case ignored; -1 when none does.
int FindEntryByPrefix(const QStringList& entries, const QString& text, int start = 0);

// Shows the dialog through the prompter. True and `values` replaced on "OK".
bool EditComSettings(QWidget* parent, CComSetValues& values);

}  // namespace quorlin
