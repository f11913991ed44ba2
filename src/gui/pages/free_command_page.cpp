#include "gui/pages/free_command_page.h"

#include "gui/prompter.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

bool CheckedCommand(CPageBase& page, SCommandRequest& request) {
    auto& freeCommand = static_cast<CPage7&>(page);
    if (!freeCommand.CheckCommandText()) return false;
    request.freeText = freeCommand.CommandText();
    return true;
}

using K = ControlKind;

// A free command may be slipped into a running bill-acceptance run.
constexpr ModeSet kIdleOrAcceptRun = LiveModes(kCodeFreeCommand);

// clang-format off
const SControlSpec kControls[] = {
    {.id = 1003, .kind = K::MultiLineEdit, .rect = {7, 7, 167, 118},
     .liveModes = kIdleOrAcceptRun},
    {.id = 1005, .kind = K::Button, .text = "Send", .rect = {128, 126, 46, 14},
     .code = kCodeFreeCommand, .rule = &CheckedCommand, .liveModes = kIdleOrAcceptRun},
};
// clang-format on

}  // namespace

CPage7::CPage7(SPageContext context, QWidget* parent)
    : CPageBase(std::move(context), kControls, 181, 147, parent) {
    SetToolTipsOn(false);  // this page has no tooltips and no switch for them
    Initialise(QStringLiteral("Free Command"));
}

bool CPage7::CheckCommandText() {
    const std::wstring text = ControlText(kText).toStdWString();
    const std::wstring refusal = CheckFreeCommand(text);
    if (!refusal.empty()) {
        ShowMessage(this, QString::fromStdWString(refusal));
        return false;
    }
    commandText_ = text;
    return true;
}

}  // namespace quorlin
