// CQuorlinDlg: the main window. It holds the log, the sheet of operator pages with its page
// list, the menu, the status bar and the transaction engine (through CEngineDriver, which also
// owns the serial port and the two timers), and it is the engine's front: the engine logs,
// reads settings and talks to the pages through the CEngineFront calls implemented here, all
// on the user-interface thread.
//
// The status bar shows the port and its state, whether the device answers and the encryption
// code in use; each change of the port's or the device's state is also one line of the log.
// A port that cannot be opened or goes away is tried again until it is back (CPortKeeper).
// While a run is in progress the window cannot be closed: Escape and the close box are
// refused with a word in the status bar.
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "gui/comset.h"
#include "gui/link_status.h"
#include "gui/prop_sheet.h"
#include "qt/engine_driver.h"
#include "qt/port_keeper.h"
#include "qt/settings.h"
#include "session/session_record.h"
#include "transaction/engine_host.h"

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace quorlin {

class CLinkStatusBar;
class CLogBox;
class CNoteField;
class CPageList;

// Menu command ids, as the operator documentation numbers them.
enum MenuCommand {
    kCmdClear = 32772,
    kCmdCopy = 32773,
    kCmdFontSize = 32774,
    kCmdSetup = 32775,
    kCmdClearToolTips = 32777,
    kCmdDebugLast = 32778,
    kCmdBufferLast = 32779,
    kCmdExit = 32780,
    kCmdAbout = 32782,
    kCmdFindDevice = 32783,
    kCmdSaveLog = 32784,
    kCmdOpenSessions = 32785,
};

class CQuorlinDlg : public QDialog, public CEngineFront, public CSheetOwner {
    Q_OBJECT
  public:
    // `settings` belongs to the caller and is changed by "Setup". `runPort`, when not empty,
    // is opened instead of the saved "ComPort" for this run and never saved, unless the
    // operator picks another port in "Setup". `notes` (what reading the settings set aside)
    // are the first lines of the log.
    CQuorlinDlg(CComSettings& settings, QString runPort = {}, const QStringList& notes = {},
                QWidget* parent = nullptr);
    ~CQuorlinDlg() override;

    // Ports that "Setup" lists besides those present (the simulator's pseudo-terminal).
    void SetExtraPorts(QList<CPortChoice> ports) { extraPorts_ = std::move(ports); }

    CEngineDriver& Driver() { return *driver_; }
    CTransactionEngine& Engine() { return driver_->Engine(); }
    CPortKeeper& Port() { return *keeper_; }
    CLogBox& Log() const { return *log_; }
    CNoteField& Note() const { return *note_; }
    CPropSheet& Sheet() const { return *sheet_; }
    CPageList& PageList() const { return *pageList_; }
    CLinkStatusBar& Status() const { return *status_; }
    // Stops the run in progress from whichever page is shown; hidden between runs.
    QPushButton& StopButton() const { return *stop_; }
    QAction* Action(int command) const;  // a menu item by its command id
    // The menu bar's menus, left to right: File, Edit, Device, View, Help.
    const QList<QMenu*>& Menus() const { return menus_; }
    QString PortInUse() const;

    // Starts the session record in `folder` (removing old sessions beyond the limits) and sets
    // the log's line limit. `notes` (about the stored limits) go to the log first. When the
    // record cannot be written, the log says why; the window works on without it.
    void StartSession(const QString& folder, const CLogSettings& limits,
                      const QStringList& notes = {});
    const CSessionRecord& Session() const { return session_; }
    QString SessionFolder() const { return sessionFolder_; }

    // Menu commands.
    void OnClear();
    void OnCopy();
    void OnFontSize();
    void OnSetup();
    void OnClearToolTips();  // the "ToolTips" item: off, or on again
    void OnFindDevice();
    void OnDebugLast();
    void OnBufferLast();
    void OnExit();
    void OnAbout();
    void OnSaveLog();
    void OnOpenSessions();

    // CEngineFront
    void AppendLog(const std::wstring& text) override;
    LogForm GetLogForm() override;
    int Destination() override { return settings_.destination; }
    int ComTimeout() override { return settings_.comTimeout; }
    bool Encrypt() override { return settings_.encrypt != 0; }
    bool Echo() override { return settings_.echo != 0; }
    // The pages, and the status bar's stop button, which names the run and takes the focus.
    void TellPagesBusyMode(EBusyMode mode) override;
    void TellRecycleKeyPage(EBusyMode mode) override { sheet_->TellRecycleKeyPage(mode); }
    void SetMenusEnabled(bool enabled) override;
    void ShowEncryptionCode(int code) override;
    // Logged as "[Code] NNNNNN" (so the session record keeps it) and shown in the status bar.
    void CodeChanged(int code) override;
    void ToggleBusyLamp() override { sheet_->ToggleBusyLamp(); }
    void AskOperator(const SOperatorQuestion& question) override;
    void ShowCipherKey(const EightBytes& key) override { sheet_->ShowCipherKey(key); }
    void ShowRecyclerStatus(const RecyclerStatus& status) override {
        sheet_->ShowRecyclerStatus(status);
    }
    void DeviceAnswered(ELinkOutcome outcome) override;
    // Asks whether the destination follows the device to its new address; on Yes the setting
    // changes (saved with the others) and the log says so.
    void AddressChanged(int address) override;

    // CSheetOwner
    void PostCommand(SCommandRequest request) override { driver_->PostCommand(std::move(request)); }
    bool EncryptSetting() const override { return settings_.encrypt != 0; }
    int DestinationSetting() const override { return settings_.destination; }

    // Escape, the close box and "Exit" end the window only between runs; when the device's code
    // is no longer the one every run starts on, only once the operator has said so.
    void reject() override;
    // The code in use, as the engine last told it.
    int CodeInUse() const { return code_; }

  private:
    QWidget* BuildBody();
    void BuildMenu(QMenuBar* bar);
    QMenu* AddMenu(QMenuBar* bar, const char* title);
    QAction* AddCommand(QMenu* menu, const char* text, int command, void (CQuorlinDlg::*handler)(),
                        const QKeySequence& shortcut = {});
    void SetTabOrder();
    void OpenPort();
    void OnPortStateChanged();
    void OnStop();
    void ShowCode();
    void LogLine(const QString& line);
    void RecordLog(const QString& text);
    void CheckSession();
    void TellLastSessionCode();

    CComSettings& settings_;
    CSessionRecord session_;
    QString sessionFolder_;
    bool sessionFailed_ = false;
    QString runPort_;
    QList<CPortChoice> extraPorts_;
    CLogBox* log_;
    CNoteField* note_;
    QRadioButton* plane_;
    QRadioButton* translate_;
    QPushButton* clear_;
    CPropSheet* sheet_;
    CPageList* pageList_;
    CLinkStatusBar* status_;
    QPushButton* stop_;
    QPointer<QWidget> runStarter_;  // had the focus when the run started; gets it back after
    QList<QMenu*> menus_;
    bool closeAllowed_ = true;
    int code_ = kStartCode;
    int silent_ = 0;  // transactions in a row without a good reply
    CDeviceWatch device_;
    // Declared last: destroyed first, so the port is closed and the reader joined while every
    // widget the engine talks to still exists.
    std::unique_ptr<CEngineDriver> driver_;
    std::unique_ptr<CPortKeeper> keeper_;
};

}  // namespace quorlin
