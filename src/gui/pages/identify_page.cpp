#include "gui/pages/identify_page.h"

namespace quorlin {
namespace {

using K = ControlKind;

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1005, .kind = K::Button, .text = "Request equipment category id",
     .rect = {7, 7, 105, 14}, .code = 245, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Request build code", .rect = {115, 7, 89, 14},
     .code = 192, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Request product code", .rect = {7, 27, 105, 14},
     .code = 244, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1010, .kind = K::Button, .text = "Request serial number ", .rect = {116, 27, 88, 14},
     .code = 242, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1012, .kind = K::Button, .text = "Request comms revision", .rect = {7, 47, 105, 14},
     .code = 4, .tooltip = "Header 004", .liveModes = kIdleOnly},
    {.id = 1009, .kind = K::Button, .text = "Request manufacturer id", .rect = {115, 47, 89, 14},
     .code = 246, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1013, .kind = K::Button, .text = "Request option flags", .rect = {7, 68, 105, 14},
     .code = 213, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1011, .kind = K::Button, .text = "Request software revision", .rect = {115, 68, 89, 14},
     .code = 241, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1014, .kind = K::Button, .text = "Request variable set", .rect = {7, 90, 104, 14},
     .code = 247, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1015, .kind = K::Button, .text = "Request polling priority", .rect = {116, 90, 88, 14},
     .code = 249, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
};
// clang-format on

}  // namespace

CPage3::CPage3(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 213, 111, parent) {
    Initialise(QStringLiteral("Identify"));
}

}  // namespace quorlin
