// CQuorlinDlg: the main window. It holds the log, the tabbed sheet of operator pages, the menu
// and the transaction engine (through CEngineDriver, which also owns the serial port and the
// two timers), and it is the engine's front: the engine logs, reads settings and talks to the
// pages through the CEngineFront calls implemented here, all on the user-interface thread.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "gui/prop_sheet.h"
#include "qt/engine_driver.h"
#include "qt/settings.h"
#include "transaction/engine_host.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;

namespace quorlin {

class CLogBox;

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
};

class CQuorlinDlg : public QDialog, public CEngineFront, public CSheetOwner {
    Q_OBJECT
  public:
    // `settings` belongs to the caller and is changed by "Setup". `runPort`, when not empty,
    // is opened instead of the saved "ComPort" for this run and never saved, unless the
    // operator picks another port in "Setup".
    CQuorlinDlg(CComSettings& settings, QString runPort = {}, QWidget* parent = nullptr);
    ~CQuorlinDlg() override;

    CEngineDriver& Driver() { return *driver_; }
    CTransactionEngine& Engine() { return driver_->Engine(); }
    CLogBox& Log() const { return *log_; }
    CPropSheet& Sheet() const { return *sheet_; }
    QAction* Action(int command) const;  // a menu item by its command id
    QMenu* OptionsMenu() const { return options_; }
    QMenu* AboutMenu() const { return about_; }
    QString PortInUse() const;

    // Menu commands.
    void OnClear();
    void OnCopy();
    void OnFontSize();
    void OnSetup();
    void OnClearToolTips();
    void OnFindDevice();
    void OnDebugLast();
    void OnBufferLast();
    void OnExit();
    void OnAbout();

    // CEngineFront
    void AppendLog(const std::wstring& text) override;
    LogForm GetLogForm() override;
    int Destination() override { return settings_.destination; }
    int ComTimeout() override { return settings_.comTimeout; }
    bool Encrypt() override { return settings_.encrypt != 0; }
    bool Echo() override { return settings_.echo != 0; }
    void TellPagesBusyMode(EBusyMode mode) override { sheet_->TellPagesBusyMode(mode); }
    void TellRecycleKeyPage(EBusyMode mode) override { sheet_->TellRecycleKeyPage(mode); }
    void SetMenusEnabled(bool enabled) override;
    void ShowEncryptionCode(int code) override { sheet_->ShowEncryptionCode(code); }
    void ToggleBusyLamp() override { sheet_->ToggleBusyLamp(); }
    void AskOperator(const SOperatorQuestion& question) override;
    void ShowCipherKey(const EightBytes& key) override { sheet_->ShowCipherKey(key); }
    void ShowRecyclerStatus(const RecyclerStatus& status) override {
        sheet_->ShowRecyclerStatus(status);
    }

    // CSheetOwner
    void PostCommand(SCommandRequest request) override { driver_->PostCommand(std::move(request)); }
    bool EncryptSetting() const override { return settings_.encrypt != 0; }
    int DestinationSetting() const override { return settings_.destination; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildMenu(QMenuBar* bar);
    QAction* AddCommand(QMenu* menu, const char* text, int command, void (CQuorlinDlg::*handler)());
    void OpenPort();

    CComSettings& settings_;
    QString runPort_;
    CLogBox* log_;
    QRadioButton* plane_;
    QRadioButton* translate_;
    QPushButton* clear_;
    CPropSheet* sheet_;
    QMenu* options_ = nullptr;
    QMenu* about_ = nullptr;
    bool closeAllowed_ = true;
    // Declared last: destroyed first, so the port is closed and the reader joined while every
    // widget the engine talks to still exists.
    std::unique_ptr<CEngineDriver> driver_;
};

}  // namespace quorlin
