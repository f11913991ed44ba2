#include "gui/pages/recycle_page.h"

#include <QRadioButton>

#include "gui/prompter.h"
#include "recycler/recycler_commands.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

bool EnableKeyRule(CPageBase& page, SCommandRequest& request) {
    return SetArgument(request, static_cast<CPage9&>(page).EnableKey());
}

// The unit-addressed commands go to the unit the Recycle Key page holds.
bool RecycleUnit(CPageBase& page, SCommandRequest& request) {
    request.recycleUnit = page.Context().recycleUnit();
    return true;
}

// "Dispence Recycle" and "Emergency Stop" read the fields first: a dispense count out of range
// is shown to the operator but does not hold the request back.
bool Dispense(CPageBase& page, SCommandRequest& request) {
    auto& recyclePage = static_cast<CPage9&>(page);
    recyclePage.ReadFields(true);
    request.recycleUnit = page.Context().recycleUnit();
    request.dispenseCount = recyclePage.DispenseCount();
    return true;
}

bool EmergencyStop(CPageBase& page, SCommandRequest& request) {
    auto& recyclePage = static_cast<CPage9&>(page);
    recyclePage.ReadFields(true);
    request.stopMode = recyclePage.StopMode();
    return true;
}

QString Hex2(unsigned value) {
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

using K = ControlKind;

constexpr ModeSet kSequenceRunning = LiveModes(kCodeEmergencyStop);

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1010, .kind = K::Button, .text = "Enable Recycle", .rect = {4, 3, 53, 14}, .code = 27,
     .rule = &EnableKeyRule, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1076, .kind = K::Edit, .rect = {71, 3, 14, 12}},
    {.id = 1011, .kind = K::Button, .text = "Store Recycle", .rect = {90, 3, 49, 14},
     .code = kCodeStore, .rule = &RecycleUnit, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1012, .kind = K::Button, .text = "Request Total Count", .rect = {141, 3, 71, 14},
     .code = 26, .rule = &RecycleUnit, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1013, .kind = K::Button, .text = "Dispence Recycle", .rect = {4, 21, 60, 14},
     .code = kCodeDispense, .rule = &Dispense, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1077, .kind = K::Edit, .text = "1", .rect = {71, 21, 14, 12}},
    // The one live control while a dispense or store sequence runs.
    {.id = 1014, .kind = K::Button, .text = "Emergency Stop", .rect = {90, 21, 57, 14},
     .code = kCodeEmergencyStop,
     .rule = &EmergencyStop, .tooltip = kTipHeaderOfCode, .liveModes = kSequenceRunning},
    // On the row of "Emergency Stop", as high as it, the radios in its middle.
    {.kind = K::Frame, .rect = {151, 21, 75, 14}},
    {.id = 1055, .kind = K::Radio, .text = "Still", .rect = {199, 23, 24, 10}},
    {.id = 1056, .kind = K::Radio, .text = "to BOX", .rect = {154, 23, 38, 10}},
    {.id = 1015, .kind = K::Button, .text = "Request Status", .rect = {4, 39, 54, 14}, .code = 29,
     .rule = &RecycleUnit, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.kind = K::Label, .text = "bit", .rect = {63, 42, 9, 8}},
    {.kind = K::Label, .text = "flag", .rect = {100, 39, 13, 8}},
    {.id = 1029, .kind = K::Edit, .rect = {115, 37, 20, 12}},
    {.kind = K::Label, .text = "0", .rect = {65, 53, 8, 8}},
    {.kind = K::Label, .text = "1", .rect = {65, 65, 8, 8}},
    {.kind = K::Label, .text = "2", .rect = {65, 77, 8, 8}},
    {.kind = K::Label, .text = "3", .rect = {65, 89, 8, 8}},
    {.kind = K::Label, .text = "4", .rect = {65, 101, 8, 8}},
    {.kind = K::Label, .text = "5", .rect = {65, 113, 8, 8}},
    {.kind = K::Label, .text = "6", .rect = {65, 125, 8, 8}},
    {.kind = K::Label, .text = "7", .rect = {65, 137, 8, 8}},
    {.id = 1057, .kind = K::Edit, .rect = {71, 51, 77, 12}},
    {.id = 1058, .kind = K::Edit, .rect = {71, 63, 77, 12}},
    {.id = 1059, .kind = K::Edit, .rect = {71, 75, 77, 12}},
    {.id = 1060, .kind = K::Edit, .rect = {71, 87, 77, 12}},
    {.id = 1061, .kind = K::Edit, .rect = {71, 99, 77, 12}},
    {.id = 1062, .kind = K::Edit, .rect = {71, 111, 77, 12}},
    {.id = 1063, .kind = K::Edit, .rect = {71, 123, 77, 12}},
    {.id = 1064, .kind = K::Edit, .rect = {71, 135, 77, 12}},
    {.kind = K::Label, .text = "COUNTER", .rect = {165, 40, 33, 8}},
    {.kind = K::Label, .text = "Event counter", .rect = {152, 53, 52, 8}},
    {.id = 1066, .kind = K::Edit, .rect = {205, 51, 14, 12}},
    {.kind = K::Label, .text = "Remain counter", .rect = {152, 77, 52, 8}},
    {.id = 1068, .kind = K::Edit, .rect = {205, 75, 14, 12}},
    {.kind = K::Label, .text = "Paid counter", .rect = {152, 89, 52, 8}},
    {.id = 1069, .kind = K::Edit, .rect = {205, 87, 14, 12}},
    {.kind = K::Label, .text = "Unpaid counter", .rect = {152, 102, 52, 8}},
    {.id = 1070, .kind = K::Edit, .rect = {205, 99, 14, 12}},
    {.kind = K::Label, .text = "stored counter", .rect = {152, 125, 52, 8}},
    {.id = 1072, .kind = K::Edit, .rect = {205, 123, 14, 12}},
    {.kind = K::Label, .text = "store counter", .rect = {152, 137, 52, 8}},
    {.id = 1073, .kind = K::Edit, .rect = {205, 135, 14, 12}},
};
// clang-format on

}  // namespace

CPage9::CPage9(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 230, 150, parent) {
    WriteFields();
    Initialise(QStringLiteral("Recycle"));
}

bool CPage9::ReadFields(bool showRangeMessage) {
    enableKeyText_ = ControlText(kEnableKey);
    stopMode_ = Control<QRadioButton>(kToBox)->isChecked() ? 1 : 0;
    statusText_ = ControlText(kStatusByte);
    for (std::size_t k = 0; k < bitTexts_.size(); ++k)
        bitTexts_[k] = ControlText(kFirstBit + static_cast<int>(k));
    for (std::size_t k = 0; k < counterTexts_.size(); ++k)
        counterTexts_[k] = ControlText(kCounters[k]);
    const bool inRange =
        ReadRangedField(ControlText(kDispenseCount), kCountLow, kCountHigh, count_);
    if (!inRange && showRangeMessage) {
        ShowMessage(this, kCountRangeMessage);
        RefuseField(kDispenseCount);
    }
    return inRange;
}

void CPage9::WriteFields() {
    SetControlText(kEnableKey, enableKeyText_);
    SetControlText(kDispenseCount, QString::number(count_));
    Control<QRadioButton>(stopMode_ == 1 ? kToBox : kStill)->setChecked(true);
    SetControlText(kStatusByte, statusText_);
    for (std::size_t k = 0; k < bitTexts_.size(); ++k)
        SetControlText(kFirstBit + static_cast<int>(k), bitTexts_[k]);
    for (std::size_t k = 0; k < counterTexts_.size(); ++k)
        SetControlText(kCounters[k], counterTexts_[k]);
}

std::optional<long> CPage9::EnableKey() {
    // The dispense count is not this button's business: no range message here.
    ReadFields(false);
    const CEnableKeyResult key = ParseEnableKey(enableKeyText_.toStdWString());
    if (!key.value) {
        ShowMessage(this, QString::fromStdWString(key.refusal));
        return std::nullopt;
    }
    enableKeyText_ = Hex2(static_cast<unsigned>(*key.value));
    WriteFields();
    return key.value;
}

void CPage9::ShowRecyclerStatus(const RecyclerStatus& status) {
    ReadFields(false);
    statusText_ = Hex2(status[0]);
    const std::array<const wchar_t*, 8> texts = RecyclerStatusTexts(status[0]);
    for (std::size_t k = 0; k < bitTexts_.size(); ++k)
        bitTexts_[k] = QString::fromWCharArray(texts[k]);
    for (std::size_t k = 0; k < counterTexts_.size(); ++k) counterTexts_[k] = Hex2(status[k + 1]);
    WriteFields();
}

}  // namespace quorlin
