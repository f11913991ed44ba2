#include "gui/pages/encryption_page.h"

#include "gui/input_dialog.h"
#include "gui/prompter.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

bool EncryptionCode(CPageBase& page, SCommandRequest& request) {
    QString text;
    if (!AskText(&page, QStringLiteral("Enter new code as 6 digits e.g. 294061"), text))
        return false;
    const std::optional<long> code = EncryptionCodeArgument(text.toStdWString());
    if (!code) ShowMessage(&page, QString::fromWCharArray(kIllegalCodeFormat));
    return SetArgument(request, code);
}

using K = ControlKind;

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1003, .kind = K::ReadOnlyEdit, .text = "581736", .rect = {7, 7, 80, 15},
     .liveModes = kIdleOnly},
    {.id = 1005, .kind = K::Button, .text = "Enter  encryption code", .rect = {93, 7, 78, 14},
     .code = kCodeEnterCode, .rule = &EncryptionCode, .liveModes = kIdleOnly},
    {.id = 1007, .kind = K::Button, .text = "Switch encryption code", .rect = {7, 27, 79, 14},
     .code = 137, .rule = &EncryptionCode, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
    {.id = 1008, .kind = K::Button, .text = "Store  encryption code", .rect = {7, 50, 78, 14},
     .code = 136, .tooltip = kTipHeaderOfCode, .liveModes = kIdleOnly},
};
// clang-format on

}  // namespace

CPage4::CPage4(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 178, 79, parent) {
    Initialise(QStringLiteral("Encryption"));
}

void CPage4::ShowEncryptionCode(int code) {
    SetControlText(kCode, QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0')));
}

}  // namespace quorlin
