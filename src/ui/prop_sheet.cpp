#include "ui/prop_sheet.h"

#include <QWidget>

#include "ui/prompter.h"

namespace quorlin {

const std::array<const char*, CPropSheet::kPageCount> CPropSheet::kTitles = {
    "Accept",  "Diagnostics",  "Identify",    "Encryption", "Memory",
    "Network", "Free Command", "Recycle Key", "Recycle"};

CPropSheet::CPropSheet(CSheetOwner& owner, QWidget* parent) : QTabWidget(parent), owner_(owner) {
    for (const char* title : kTitles) addTab(new QWidget, QString::fromLatin1(title));
    toolTips_.fill(true);
    toolTips_[FreeCommand] = false;  // the Free Command page has no tooltips
    setMinimumSize(450, 315);
}

void CPropSheet::TellPagesBusyMode(int mode) {
    busyMode_ = mode;
    for (int i = 0; i < count(); ++i) widget(i)->setProperty("busyMode", mode);
}

void CPropSheet::TellRecycleKeyPage(int mode) {
    widget(RecycleKey)->setProperty("busyMode", mode);
}

void CPropSheet::ShowEncryptionCode(int code) {
    shownCode_ = code;
}

void CPropSheet::ToggleBusyLamp() {
    lampPhase_ = lampPhase_ == 0 ? 1 : 0;
}

bool CPropSheet::FillPumpRng(EightBytes&) {
    // The pump RNG text starts empty, which the Recycle Key page refuses.
    ShowMessage(this, QStringLiteral("Invalid data"));
    return false;
}

void CPropSheet::ShowCipherKey(const EightBytes& key) {
    cipherKeyText_.clear();
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i != 0) cipherKeyText_ += QLatin1Char(' ');
        cipherKeyText_ += QStringLiteral("%1").arg(key[i], 2, 16, QLatin1Char('0'));
    }
}

void CPropSheet::ShowRecyclerStatus(const RecyclerStatus& status) {
    status_ = status;
}

void CPropSheet::ClearToolTips() {
    for (Page page : {Accept, Diagnostics, Identify, Encryption, Memory, Network}) {
        toolTips_[page] = false;
    }
}

}  // namespace quorlin
