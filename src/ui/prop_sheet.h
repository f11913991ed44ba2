// CPropSheet: the tabbed sheet beside the log that holds the nine operator pages, in this order:
// "Accept", "Diagnostics", "Identify", "Encryption", "Memory", "Network", "Free Command",
// "Recycle Key", "Recycle".
//
// The seam between the window and the pages is this class. The window forwards to it, in the
// sheet's own words, everything the transaction engine tells or asks the pages (busy mode,
// shown encryption code, busy lamp, recycler fields and displays, tooltips); the pages reach the
// window only through CSheetOwner (post a command request, read the "Encrypt" setting). The
// pages themselves are still empty: each call below keeps the state a page would keep, with the
// initial values the pages start with, so that the engine works end to end before the pages are
// built and a page created later can take its state from here.
#pragma once

#include <QString>
#include <QTabWidget>
#include <array>
#include <string>

#include "commands/operator_side.h"

namespace quorlin {

// What the pages need from the window that owns the sheet.
class CSheetOwner {
  public:
    virtual ~CSheetOwner() = default;
    // Queues (code, argument) for the transaction engine; never waits.
    virtual void PostCommand(int code, long argument) = 0;
    // The "Encrypt" setting as it stands now (the Recycle Key page follows it).
    virtual bool EncryptSetting() const = 0;
};

class CPropSheet : public QTabWidget {
    Q_OBJECT
  public:
    enum Page {
        Accept,
        Diagnostics,
        Identify,
        Encryption,
        Memory,
        Network,
        FreeCommand,
        RecycleKey,
        Recycle,
        kPageCount
    };
    static const std::array<const char*, kPageCount> kTitles;

    explicit CPropSheet(CSheetOwner& owner, QWidget* parent = nullptr);

    CSheetOwner& Owner() const { return owner_; }

    // Told by the engine. Every page stores the busy mode and enables its controls by it; the
    // Recycle Key page is told on every call, changed or not.
    void TellPagesBusyMode(int mode);
    void TellRecycleKeyPage(int mode);
    int BusyMode() const { return busyMode_; }
    // Encryption page: the code shown.
    void ShowEncryptionCode(int code);
    int ShownEncryptionCode() const { return shownCode_; }
    // Accept page: the busy lamp flips once per poll round; phase 1 is yellow, 0 black.
    void ToggleBusyLamp();
    int LampPhase() const { return lampPhase_; }

    // Page fields the engine reads when it builds a command.
    int RecycleUnit() const { return recycleUnit_; }      // Recycle Key page, 0..16
    int KeySetting() const { return keySetting_; }        // 1 "Key Enable", 0 "Key Disable"
    bool FillPumpRng(EightBytes& bytes);                  // false: "Invalid data" shown
    int DispenseCount() const { return dispenseCount_; }  // Recycle page, 1..30
    std::wstring FreeCommandText() const { return freeCommandText_; }
    int StopMode() const { return stopMode_; }  // 0 "Still", 1 "to BOX"

    // Replies that write into the pages.
    void ShowCipherKey(const EightBytes& key);
    void ShowRecyclerStatus(const RecyclerStatus& status);
    QString CipherKeyText() const { return cipherKeyText_; }

    // "Clear ToolTips": off on the first six pages, for good.
    void ClearToolTips();
    bool ToolTipsOn(Page page) const { return toolTips_[page]; }

  private:
    CSheetOwner& owner_;
    int busyMode_ = 0;
    int shownCode_ = 0;
    int lampPhase_ = 1;
    int recycleUnit_ = 0;
    int keySetting_ = 1;
    int dispenseCount_ = 1;
    int stopMode_ = 1;
    QString cipherKeyText_;
    std::wstring freeCommandText_;
    RecyclerStatus status_{};
    std::array<bool, kPageCount> toolTips_{};
};

}  // namespace quorlin
