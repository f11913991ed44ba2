// CComSet: the "Communication Setting" dialog. The caller sets the link settings, shows it,
// and after "OK" reads them back; the dialog itself neither opens ports nor writes the
// profile. "OK" is refused, with a message and the focus in the offending field, while the
// port is no port name, the destination is not a whole number from 0 to 255 or the time-out is
// not a whole number of milliseconds from 1 up.
//
// The port list holds the serial ports present, each with its adapter and by-id name; any
// other port may be typed in. A saved port that the list does not hold ("COM3" with no such
// UART, a by-id name) stays as it is unless another is picked or typed.
#pragma once

#include <QAbstractSpinBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "link/port_list.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace quorlin {

// One entry of the port list: the port as it is opened and saved, and what the list shows
// beside it (the adapter, its by-id name).
struct CPortChoice {
    QString path;
    QString description;
};

// The serial ports present now, each with its adapter, its by-id name and whether this user may
// use it; then each of `extra` that exists and is not listed already (the simulator's
// pseudo-terminal), with its own description.
QList<CPortChoice> PresentPortChoices(const QList<CPortChoice>& extra = {});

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

    explicit CComSet(QWidget* parent = nullptr,
                     const QList<CPortChoice>& ports = PresentPortChoices());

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
    int FindPort(const QString& port) const;  // the entry for a saved port, -1 for none
    QString ChosenPort() const;               // the picked entry's path, or the typed text

    QComboBox* port_;
    QComboBox* baud_;
    CByteSpin* destination_;
    QLineEdit* timeout_;
    QCheckBox* encrypt_;
    QCheckBox* echo_;
    CComSetValues values_;
};

// What the list says of a port present: the adapter's maker and model, its by-id name, and
// "[no access]" when this user may not use it.
QString PortDescription(const CPortInfo& port);

// What the list shows for a port: its path, then its description.
QString PortChoiceText(const CPortChoice& choice);

// The list-selection rule of the dialog: the first entry, from `start` round to the one before
// it, whose text begins with `text`, letter case ignored; -1 when none does.
int FindEntryByPrefix(const QStringList& entries, const QString& text, int start = 0);

// Shows the dialog through the prompter, the ports present and `extraPorts` in its list. True
// and `values` replaced on "OK".
bool EditComSettings(QWidget* parent, CComSetValues& values,
                     const QList<CPortChoice>& extraPorts = {});

}  // namespace quorlin
