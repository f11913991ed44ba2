#include "gui/prop_sheet.h"

#include <QWidget>

#include "gui/pages/diagnostics_page.h"
#include "gui/pages/identify_page.h"
#include "gui/pages/memory_page.h"
#include "gui/pages/network_page.h"

namespace quorlin {

const std::array<const char*, CPropSheet::kPageCount> CPropSheet::kTitles = {
    "Accept",  "Diagnostics",  "Identify",    "Encryption", "Memory",
    "Network", "Free Command", "Recycle Key", "Recycle"};

CPropSheet::CPropSheet(CSheetOwner& owner, QWidget* parent) : QTabWidget(parent), owner_(owner) {
    SPageContext context{
        .post = [this](SCommandRequest request) { owner_.PostCommand(std::move(request)); },
        .destination = [this] { return owner_.DestinationSetting(); },
        .encrypt = [this] { return owner_.EncryptSetting(); },
        .recycleUnit = [this] { return recycleKey_->RecycleUnit(); },
    };
    accept_ = new CPage1(context);
    encryption_ = new CPage4(context);
    freeCommand_ = new CPage7(context);
    recycleKey_ = new CPage8(context);
    recycle_ = new CPage9(context);
    pages_ = {accept_,      new CPage2(context), new CPage3(context),
              encryption_,  new CPage5(context), new CPage6(context),
              freeCommand_, recycleKey_,         recycle_};
    for (std::size_t page = 0; page < kPageCount; ++page)
        addTab(pages_[page], QString::fromLatin1(kTitles[page]));
    KeepPageOnFailedLeave(*this);
}

QSize CPropSheet::minimumSizeHint() const {
    // At least the size the sheet was designed at; larger when a page needs more (a wider
    // font): a minimum set once would let the layout clip the pages.
    return QTabWidget::minimumSizeHint().expandedTo(QSize(450, 315));
}

void CPropSheet::TellPagesBusyMode(EBusyMode mode) {
    busyMode_ = mode;
    for (CPageBase* page : pages_) page->SetBusyMode(mode);
}

void CPropSheet::TellRecycleKeyPage(EBusyMode mode) {
    recycleKey_->SetBusyMode(mode);
}

void CPropSheet::ShowEncryptionCode(int code) {
    encryption_->ShowEncryptionCode(code);
}

int CPropSheet::ShownEncryptionCode() const {
    return encryption_->ShownCode().toInt();
}

void CPropSheet::ToggleBusyLamp() {
    accept_->ToggleBusyLamp();
}

void CPropSheet::SetToolTipsOn(bool on) {
    for (CPageBase* page : pages_) page->SetToolTipsOn(on);
}

}  // namespace quorlin
