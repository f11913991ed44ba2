#include "gui/pages/network_page.h"

#include "gui/input_dialog.h"
#include "gui/prompter.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// Offers the address the tool talks to now; the new one must be a whole number 0 to 255.
bool NewAddress(CPageBase& page, SCommandRequest& request) {
    const auto& destination = page.Context().destination;
    QString text = QString::number(destination ? destination() : 40);
    if (!AskText(&page, QStringLiteral("Enter new address"), text)) return false;
    const std::optional<long> address = AddressArgument(text.toStdWString());
    if (!address) ShowMessage(&page, QString::fromWCharArray(kInvalidAddress));
    return SetArgument(request, address);
}

using K = ControlKind;

// The trailing spaces are part of the texts.
// clang-format off
const SControlSpec kControls[] = {
    {.id = 1005, .kind = K::Button, .text = "Address Poll  ", .rect = {7, 7, 60, 14}, .code = 253,
     .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Address Clash ", .rect = {7, 30, 60, 14}, .code = 252,
     .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Address Change", .rect = {7, 53, 60, 14}, .code = 251,
     .rule = &NewAddress, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1009, .kind = K::Button, .text = "Address Random", .rect = {7, 76, 60, 14}, .code = 250,
     .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
};
// clang-format on

}  // namespace

CPage6::CPage6(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 74, 98, parent) {
    Initialise(QStringLiteral("Network"));
}

}  // namespace quorlin
