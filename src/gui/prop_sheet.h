// CPropSheet: the tabbed sheet beside the log that holds the nine operator pages, in this order:
// "Accept", "Diagnostics", "Identify", "Encryption", "Memory", "Network", "Free Command",
// "Recycle Key", "Recycle".
//
// The seam between the window and the pages is this class. The window forwards to it, in the
// sheet's own words, everything the transaction engine tells the pages (busy mode, shown
// encryption code, busy lamp, recycler displays, tooltips); the pages reach the window only
// through CSheetOwner (post a command request, filled with the page's fields, and read the
// "Encrypt" and "Destination" settings). A page whose range check fails cannot be left for
// another tab.
#pragma once

#include <QString>
#include <QTabWidget>
#include <array>
#include <string>

#include "commands/operator_side.h"
#include "gui/pages/accept_page.h"
#include "gui/pages/encryption_page.h"
#include "gui/pages/free_command_page.h"
#include "gui/pages/recycle_key_page.h"
#include "gui/pages/recycle_page.h"

namespace quorlin {

// What the pages need from the window that owns the sheet.
class CSheetOwner {
  public:
    virtual ~CSheetOwner() = default;
    // Queues the request for the transaction engine; never waits.
    virtual void PostCommand(SCommandRequest request) = 0;
    // The "Encrypt" setting as it stands now (the Recycle Key page follows it).
    virtual bool EncryptSetting() const = 0;
    // The "Destination" setting as it stands now ("Address Change" offers it).
    virtual int DestinationSetting() const = 0;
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

    QSize minimumSizeHint() const override;

    // Told by the engine. Every page stores the busy mode and enables its controls by it; the
    // Recycle Key page is told on every call, changed or not.
    void TellPagesBusyMode(EBusyMode mode);
    void TellRecycleKeyPage(EBusyMode mode);
    EBusyMode BusyMode() const { return busyMode_; }
    CPageBase& PageAt(Page page) const { return *pages_[page]; }
    CPage1& AcceptPage() const { return *accept_; }
    CPage4& EncryptionPage() const { return *encryption_; }
    CPage7& FreeCommandPage() const { return *freeCommand_; }
    CPage8& RecycleKeyPage() const { return *recycleKey_; }
    CPage9& RecyclePage() const { return *recycle_; }
    // Encryption page: the code shown.
    void ShowEncryptionCode(int code);
    int ShownEncryptionCode() const;
    // Accept page: the busy lamp flips once per poll round; phase 1 is yellow, 0 black.
    void ToggleBusyLamp();
    int LampPhase() const { return accept_->LampPhase(); }

    // Replies that write into the pages.
    void ShowCipherKey(const EightBytes& key) { recycleKey_->ShowCipherKey(key); }
    void ShowRecyclerStatus(const RecyclerStatus& status) { recycle_->ShowRecyclerStatus(status); }
    QString CipherKeyText() const { return recycleKey_->ControlText(CPage8::kCipherKeyText); }

    // "ToolTips" in the View menu: off or back on, on every page.
    void SetToolTipsOn(bool on);
    bool ToolTipsOn(Page page) const { return pages_[page]->ToolTipsOn(); }

  private:
    CSheetOwner& owner_;
    EBusyMode busyMode_ = EBusyMode::Idle;
    std::array<CPageBase*, kPageCount> pages_{};
    CPage1* accept_;
    CPage4* encryption_;
    CPage7* freeCommand_;
    CPage8* recycleKey_;
    CPage9* recycle_;
};

}  // namespace quorlin
