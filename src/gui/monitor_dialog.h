// CMonitorDialog ("Monitor..." under Options > Engineering): the bus monitor in a window of its
// own, beside the main window and not modal. It listens to a bus that another host drives and
// shows the lines quorlin-cli --monitor prints, their fields coloured as "Debug Last" colours
// them, with the summary so far at the bottom. It never writes to a port.
//
// The port: any serial port, or a path typed in, opened for reading only at the chosen speed.
// The port the main window has open is the window's alone (a second opener is refused, and two
// readers would share its bytes); choosing it listens through the window's own reader instead,
// at the window's speed, so the window's own commands show there too.
//
// Pause stops the lines from scrolling in, so they can be read; listening, counting and the
// capture go on, and the lines heard meanwhile come in on Resume (the oldest of them make way
// once more are held than the view keeps). Save writes everything heard since Listen as a text
// capture, as quorlin-cli --monitor --capture writes it, which quorlin-cli --replay reads.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "monitor/bus_decoder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTemporaryFile;

namespace quorlin {

class CBusListener;
class CEngineDriver;
class CQuorlinDlg;
struct CComSettings;

// What the monitor takes from the main window: the driver whose reader it listens through
// when the window's own port is chosen (its engine's code is the first choice of code), and the
// window's line settings (its speed for its own port, and the first choices).
struct CMonitorWindowPort {
    CEngineDriver* driver = nullptr;         // none: every port is opened by the monitor
    const CComSettings* settings = nullptr;  // none: 9600 baud, no encryption
};

class CMonitorDialog : public QDialog {
    Q_OBJECT
  public:
    // Lines the view keeps (and holds back while paused); the capture keeps everything.
    static constexpr int kViewLines = 20000;

    explicit CMonitorDialog(const CMonitorWindowPort& window, QWidget* parent = nullptr);
    ~CMonitorDialog() override;

    // The buttons' actions, as the operator presses them.
    void OnListen();  // "Listen" starts, "Stop" ends listening
    void OnPause();   // "Pause" / "Resume"
    void OnSave();    // asks for a file name, then SaveCapture

    // Writes the capture of the last listening (still going on or ended). False, with the
    // reason, when nothing has been heard yet or the file cannot be written.
    bool SaveCapture(const QString& path, QString& error);

    bool Listening() const;
    bool Paused() const { return paused_; }
    // True while the chosen port is the window's own and is heard through its reader.
    bool ThroughWindow() const { return throughWindow_; }

    QComboBox* PortList() const { return port_; }
    QComboBox* BaudList() const { return baud_; }
    QCheckBox* EncryptBox() const { return encrypt_; }
    // The bus's checksum, as quorlin-cli --monitor --checksum takes it.
    QComboBox* ChecksumList() const { return checksum_; }
    QLineEdit* CodeEdit() const { return code_; }
    QPushButton* ListenButton() const { return listen_; }
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* SaveButton() const { return save_; }
    QPlainTextEdit* Lines() const { return lines_; }
    QPlainTextEdit* SummaryBox() const { return summary_; }
    QLabel* Status() const { return status_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void Heard(const WireEvent& heard, const DecodedEvent& read);
    void StartListening();
    void StopListening(const QString& why);
    void QueueRefresh();
    void Refresh();  // the held lines into the view (unless paused), the summary, the state
    void ShowState();
    bool SameAsWindowPort(const QString& port) const;

    const CComSettings* settings_;
    QPointer<CEngineDriver> driver_;
    QComboBox* port_;
    QComboBox* baud_;
    QCheckBox* encrypt_;
    QLineEdit* code_;
    QComboBox* checksum_;
    QPushButton* listen_;
    QPushButton* pause_;
    QPushButton* save_;
    QPlainTextEdit* lines_;
    QPlainTextEdit* summary_;
    QLabel* status_;

    std::unique_ptr<CBusListener> listener_;
    std::unique_ptr<QTemporaryFile> capture_;
    QString captureError_;         // why the capture could not be kept, empty while it is
    std::deque<Dissection> held_;  // heard, not in the view yet
    long long heldDropped_ = 0;    // lines that made way while held
    bool paused_ = false;
    bool throughWindow_ = false;
    bool refreshQueued_ = false;
    bool follow_ = true;   // the view keeps to its last line
    bool adding_ = false;  // lines are going into the view
    QString listeningOn_;  // what the status line says while listening
    QString stopped_;      // and once listening has ended
    std::vector<std::wstring> shownSummary_;
};

inline constexpr const char* kMonitorCommandName = "cmdMonitor";

// Adds "Monitor..." (object name kMonitorCommandName) to `menu`. It opens the monitor on the
// window's driver and settings as they are at that moment; while one is open, it brings that one to
// the front.
QAction* AddMonitorCommand(QMenu* menu, CQuorlinDlg& window, const CComSettings& settings);

}  // namespace quorlin
