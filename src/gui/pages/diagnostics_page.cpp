#include "gui/pages/diagnostics_page.h"

namespace quorlin {
namespace {

using K = ControlKind;

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1005, .kind = K::Button, .text = "Simple Poll", .rect = {7, 7, 70, 14}, .code = 254,
     .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1010, .kind = K::Button, .text = "Perform self-check", .rect = {7, 29, 70, 14},
     .code = 232, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Reset device", .rect = {7, 50, 70, 14}, .code = 1,
     .tooltip = "Header 001", .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Simple Poll - Repeat", .rect = {98, 7, 68, 14},
     .code = kCodePollRepeat, .tooltip = "Header 254", .liveModes = kIdleOnly},
    // Stops the repeated simple poll, so it is live only while that runs.
    {.id = 1009, .kind = K::Button, .text = "Abort", .rect = {143, 26, 23, 14},
     .code = kCodeAbort, .tooltip = "Stops Simple Poll - Repeat; live only while it runs",
     .liveModes = LiveModes(kCodeAbort) & InModes(EBusyMode::PollRepeat)},
};
// clang-format on

}  // namespace

CPage2::CPage2(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 173, 71, parent) {
    Initialise(QStringLiteral("Diagnostics"));
}

}  // namespace quorlin
