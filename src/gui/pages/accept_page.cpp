#include "gui/pages/accept_page.h"

#include <QCheckBox>

#include "gui/input_dialog.h"
#include "gui/pages/indicator_static.h"
#include "gui/prompter.h"
#include "gui/run_title.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

bool Ticked(const CPageBase& page, int id) {
    const auto* box = page.Control<QCheckBox>(id);
    return box != nullptr && box->isChecked();
}

// The run's three options as bits 0 to 2.
bool PollFlags(CPageBase& page, SCommandRequest& request) {
    request.argument = (Ticked(page, CPage1::kDecodeBillTypes) ? 1 : 0) |
                       (Ticked(page, CPage1::kVerboseMode) ? 2 : 0) |
                       (Ticked(page, CPage1::kRandomKeyChange) ? 4 : 0);
    return true;
}

// Bit 0: use the stacker, bit 1: use the escrow. "No" is an answer, so this always posts.
bool OperatingMode(CPageBase& page, SCommandRequest& request) {
    const bool stacker = AskYesNo(&page, QStringLiteral("Do you want to use the stacker"));
    const bool escrow = AskYesNo(&page, QStringLiteral("Do you want to use the escrow"));
    request.argument = (stacker ? 1 : 0) | (escrow ? 2 : 0);
    return true;
}

bool BillPosition(CPageBase& page, SCommandRequest& request) {
    QString text = QStringLiteral("1");
    if (!AskText(&page, QStringLiteral("Enter bill position"), text)) return false;
    const std::optional<long> position = BillPositionArgument(text.toStdWString());
    if (!position) ShowMessage(&page, QString::fromWCharArray(kInvalidBillPosition));
    return SetArgument(request, position);
}

// Any length but two is still posted, as -1: the engine reports it in the log.
bool Country(CPageBase& page, SCommandRequest& request) {
    QString text = QStringLiteral("GB");
    if (!AskText(&page, QStringLiteral("Enter country code [ 2 chars ]"), text)) return false;
    request.argument = CountryArgument(text.toStdWString());
    return true;
}

using K = ControlKind;

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1005, .kind = K::Button, .text = "Poll Accept", .rect = {7, 7, 70, 14},
     .code = kCodePollAccept, .rule = &PollFlags,
     .tooltip = "Reads the bill types, then polls for bills until Abort (Header 159)",
     .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Abort", .rect = {80, 7, 30, 14}, .code = kCodeAbort,
     .tooltip = "Stops Poll Accept; live only while it runs", .liveModes = LiveModes(kCodeAbort) & InModes(EBusyMode::PollAccept)},
    {.id = 1047, .kind = K::Lamp, .rect = {112, 9, 20, 9}},
    {.id = 1008, .kind = K::Button, .text = "Enable All", .rect = {178, 7, 36, 14},
     .code = kCodeEnableAll,
     .tooltip = "Every bill type on, then master inhibit off (Headers 231, 228)",
     .liveModes = kIdleOnly},
    {.id = 1009, .kind = K::Button, .text = "Route bill Accept", .rect = {156, 22, 58, 14},
     .code = 154, .argument = 1, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1010, .kind = K::Button, .text = "Route bill Return", .rect = {156, 38, 58, 14},
     .code = 154, .argument = 0, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1022, .kind = K::CheckBox, .text = "Decode bill types", .rect = {7, 26, 88, 8},
     .liveModes = kIdleOnly},
    {.id = 1023, .kind = K::CheckBox, .text = "Verbose mode", .rect = {7, 35, 94, 8},
     .liveModes = kIdleOnly},
    {.id = 1024, .kind = K::CheckBox, .text = "Use random key change", .rect = {7, 45, 101, 8},
     .liveModes = kIdleOnly},
    {.id = 1014, .kind = K::Button, .text = "Request inhibit status", .rect = {7, 55, 74, 14},
     .code = 230, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1013, .kind = K::Button, .text = "Modify  inhibit status", .rect = {84, 55, 69, 14},
     .code = kCodeModifyInhibits, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1015, .kind = K::Button, .text = "Request master inhibit status",
     .rect = {7, 71, 98, 14}, .code = 227, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1017, .kind = K::Button, .text = "Modify  master inhibit status On",
     .rect = {107, 71, 107, 14}, .code = 228, .argument = 0, .tooltip = kTipHeaderOfCode,
     .liveModes = kIdleOnly},
    {.id = 1016, .kind = K::Button, .text = "Modify  master inhibit status Off",
     .rect = {105, 86, 109, 14}, .code = 228, .argument = 1, .tooltip = kTipHeaderOfCode,
     .liveModes = kIdleOnly},
    {.id = 1018, .kind = K::Button, .text = "Request bill id", .rect = {7, 87, 49, 14}, .code = 157,
     .rule = &BillPosition, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1011, .kind = K::Button, .text = "Request bill operating mode",
     .rect = {120, 102, 94, 14}, .code = 152, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1020, .kind = K::Button, .text = "Request bill position", .rect = {7, 103, 68, 14},
     .code = 155, .rule = &Country, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1012, .kind = K::Button, .text = "Modify  bill operating mode",
     .rect = {120, 118, 94, 14}, .code = 153, .rule = &OperatingMode, .tooltip = kTipHeaderOfCode,
     .liveModes = kIdleOnly},
    {.id = 1019, .kind = K::Button, .text = "Request country scaling factor",
     .rect = {7, 119, 103, 14}, .code = 156, .rule = &Country, .tooltip = kTipHeaderOfCode,
     .liveModes = kIdleOnly},
    {.id = 1054, .kind = K::Button, .text = "Read Barcode data", .rect = {133, 134, 81, 14},
     .code = 129, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
};
// clang-format on

const QColor kLampOn(255, 255, 0);
const QColor kLampOff(0, 0, 0);

}  // namespace

CPage1::CPage1(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 221, 159, parent) {
    Control<QCheckBox>(kDecodeBillTypes)->setChecked(true);
    Initialise(QStringLiteral("Accept"));
}

CIndicatorStatic* CPage1::Lamp() const {
    return Control<CIndicatorStatic>(kLamp);
}

void CPage1::ApplyBusyMode() {
    CPageBase::ApplyBusyMode();
    const bool running = BusyMode() == EBusyMode::PollAccept;
    Lamp()->setVisible(running);
    if (running) {
        lampPhase_ = 1;
        PaintLamp();
    }
    Lamp()->setAccessibleName(LampText());
    ApplyOwnToolTips();
}

QString CPage1::LampText() const {
    switch (BusyMode()) {
        case EBusyMode::Idle:
            return QStringLiteral("Busy lamp: idle, no run in progress");
        case EBusyMode::PollAccept:
            return QStringLiteral("Busy lamp: Poll Accept is running; it blinks at every poll");
        default:
            return QStringLiteral("Busy lamp: %1 is running (it blinks for Poll Accept only)")
                .arg(RunTitle(BusyMode()));
    }
}

void CPage1::ApplyOwnToolTips() {
    Lamp()->setToolTip(ToolTipsOn() ? LampText() : QString());
}

void CPage1::ToggleBusyLamp() {
    lampPhase_ ^= 1;
    PaintLamp();
}

void CPage1::PaintLamp() {
    Lamp()->SetColor(lampPhase_ == 1 ? kLampOn : kLampOff);
}

}  // namespace quorlin
