#include "gui/pages/recycle_key_page.h"

#include <QCheckBox>
#include <QRadioButton>
#include <cstdlib>
#include <ctime>

#include "gui/prompter.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// Every button of the page reads the fields first; a unit number out of range is shown to the
// operator but does not hold the request back.
bool PageFields(CPageBase& page, SCommandRequest& request) {
    auto& keyPage = static_cast<CPage8&>(page);
    keyPage.ReadFields(true);
    request.recycleUnit = keyPage.RecycleUnit();
    request.keySetting = keyPage.KeySetting();
    return true;
}

// "Pump RNG" carries the eight bytes; nothing is posted when the typed ones do not parse.
bool PumpRng(CPageBase& page, SCommandRequest& request) {
    auto& keyPage = static_cast<CPage8&>(page);
    keyPage.ReadFields(true);
    return keyPage.FillPumpRng(request.pumpRng);
}

using K = ControlKind;

// clang-format off
const SControlSpec kControls[] = {
    {.kind = K::Label, .text = "Select Recycle Unit Number", .rect = {7, 4, 88, 8}},
    {.id = 1003, .kind = K::Edit, .text = "0", .rect = {103, 2, 16, 12}},
    {.kind = K::Label, .text = "(0<->16)", .rect = {127, 4, 32, 8}},
    // The frame stands on the row of the two buttons, as high as they are, clear of the label
    // above it, the radios in its middle.
    {.kind = K::Frame, .rect = {122, 15, 102, 14}},
    {.id = 1000, .kind = K::Radio, .text = "Key Disable", .rect = {172, 17, 48, 10}},
    {.id = 1001, .kind = K::Radio, .text = "Key Enable", .rect = {125, 17, 45, 10}},
    {.id = 1005, .kind = K::Button, .text = "Request Variable", .rect = {4, 15, 59, 14}, .code = 24,
     .rule = &PageFields, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Modify Variable", .rect = {65, 15, 54, 14}, .code = 25,
     .rule = &PageFields, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Pump RNG", .rect = {4, 32, 38, 14}, .code = 22,
     .rule = &PumpRng, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1022, .kind = K::CheckBox, .text = "Random", .rect = {44, 34, 40, 10}},
    {.id = 1074, .kind = K::Edit, .rect = {88, 33, 133, 13}},
    {.id = 1009, .kind = K::Button, .text = "Request Cipher Key", .rect = {4, 49, 68, 14},
     .code = 23, .rule = &PageFields, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1075, .kind = K::Edit, .rect = {88, 51, 133, 12}},
};
// clang-format on

}  // namespace

CPage8::CPage8(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 226, 68, parent) {
    WriteFields();
    Initialise(QStringLiteral("Recycle Key"));
}

bool CPage8::ReadFields(bool showRangeMessage) {
    keySetting_ = Control<QRadioButton>(kKeyEnable)->isChecked() ? 1 : 0;
    pumpText_ = ControlText(kPumpText);
    random_ = Control<QCheckBox>(kRandom)->isChecked();
    cipherText_ = ControlText(kCipherKeyText);
    const bool inRange = ReadRangedField(ControlText(kUnit), kUnitLow, kUnitHigh, unit_);
    if (!inRange && showRangeMessage) {
        ShowMessage(this, kUnitRangeMessage);
        RefuseField(kUnit);
    }
    return inRange;
}

void CPage8::WriteFields() {
    SetControlText(kUnit, QString::number(unit_));
    Control<QRadioButton>(keySetting_ == 1 ? kKeyEnable : kKeyDisable)->setChecked(true);
    SetControlText(kPumpText, pumpText_);
    Control<QCheckBox>(kRandom)->setChecked(random_);
    SetControlText(kCipherKeyText, cipherText_);
}

bool CPage8::FillPumpRng(EightBytes& bytes) {
    // The button has just read the fields and shown any range message; this reading only
    // fetches the latest texts.
    ReadFields(false);
    if (random_) {
        // Seeded with the clock in seconds: two presses within one second draw the same bytes.
        std::srand(static_cast<unsigned>(std::time(nullptr)));
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(std::rand() & 0xFF);
    } else {
        const std::optional<EightBytes> typed = ParsePumpRng(pumpText_.toStdWString());
        if (!typed) {
            ShowMessage(this, QString::fromWCharArray(kInvalidDataLower));
            return false;
        }
        bytes = *typed;
    }
    pumpText_ = QString::fromStdWString(FormatEightBytes(bytes));
    WriteFields();
    return true;
}

void CPage8::ShowCipherKey(const EightBytes& key) {
    cipherText_ = QString::fromStdWString(FormatEightBytes(key));
    WriteFields();
}

void CPage8::ApplyBusyMode() {
    CPageBase::ApplyBusyMode();
    const auto& encrypt = Context().encrypt;
    const bool encrypted = encrypt && encrypt();
    // Why the two are greyed, where their header alone would say nothing.
    const QString reason = QStringLiteral("Off while the encryption layer is on (Device > Setup...)");
    for (const auto& [id, code] : {std::pair{kPumpRng, 22}, std::pair{kRequestCipherKey, 23}}) {
        auto* control = Control<QWidget>(id);
        if (encrypted) control->setEnabled(false);
        const QString header = HeaderToolTip(code);
        if (ToolTipsOn())
            control->setToolTip(encrypted ? reason + QStringLiteral("; ") + header : header);
    }
}

}  // namespace quorlin
