#include "gui/pages/memory_page.h"

#include "gui/input_dialog.h"
#include "gui/prompter.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// Empty asks for the device's own currency; two characters name a country, case as typed.
bool CurrencyCountry(CPageBase& page, SCommandRequest& request) {
    QString text = QStringLiteral("GB");
    if (!AskText(&page, QStringLiteral("Enter 2 letter country code or empty"), text)) return false;
    const std::optional<long> country = CurrencyCountryArgument(text.toStdWString());
    if (!country) ShowMessage(&page, QString::fromWCharArray(kCurrencyCountryRefused));
    return SetArgument(request, country);
}

using K = ControlKind;

// The three groups stand one under the other at even gaps, each button in the middle of its
// group's frame below the title.
// clang-format off
const SControlSpec kControls[] = {
    {.kind = K::Group, .text = "User Memory", .rect = {7, 6, 149, 32}},
    {.kind = K::Group, .text = "Update Bill Tables", .rect = {7, 42, 149, 32}},
    {.kind = K::Group, .text = "Upgrade Program Code", .rect = {7, 78, 149, 32}},
    {.id = 1005, .kind = K::Button, .text = "Request data storage availability",
     .rect = {15, 20, 110, 14}, .code = 216, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Request currency revision", .rect = {15, 56, 88, 14},
     .code = 145, .rule = &CurrencyCountry, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Request firmware upgrade capability",
     .rect = {15, 92, 130, 14}, .code = 141, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
};
// clang-format on

}  // namespace

CPage5::CPage5(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 163, 118, parent) {
    Initialise(QStringLiteral("Memory"));
}

}  // namespace quorlin
