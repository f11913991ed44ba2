// The pages are declared, not hand-built: each page is a table of its controls (id, kind, text,
// place and size in dialog units, the command a button requests and how its argument is made,
// the tooltip, and in which busy modes the control is live). One builder turns any table into
// widgets, so every page follows the same rules for ids, tooltips, busy mode and layout.
#pragma once

#include "transaction/command_codes.h"
#include "transaction/live_modes.h"
#include "transaction/request.h"

namespace quorlin {

class CPageBase;

enum class ControlKind {
    Button,
    CheckBox,
    Radio,          // radios of one page form one exclusive group
    Edit,           // one line
    ReadOnlyEdit,   // one line, shown only
    MultiLineEdit,  // several lines, no wrapping
    Label,
    Frame,  // an empty box drawn around a group of radios
    Group,  // a titled group frame
    Lamp,   // the busy lamp
};

// A place and size in dialog units: a quarter of the dialog font's average character width
// horizontally, an eighth of its height vertically.
struct SDialogRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Fills a button's command request from the page at the moment it is pressed: the argument
// (prompts, check boxes, typed text) and the page fields the command needs. False when the
// request must not be posted (a cancelled prompt, a refusal already shown to the operator).
using RequestRule = bool (*)(CPageBase& page, SCommandRequest& request);

// Busy modes as a bit set (transaction/live_modes.h): bit m set means the control is enabled
// in busy mode m. kIdleOnly is the common rule; the controls that act on a run take their
// modes from LiveModes, the table the command line follows too.
inline constexpr ModeSet kAnyMode = ~0u;  // not in the page's list: never disabled

inline constexpr int kNoCommand = -1;

// The tooltip of a button whose command sends the ccTalk header of its own code (the command
// registry, transaction/command_registry.h, says which do): "Header N", made from the row's
// code so that the number is written once.
inline constexpr char kTipHeaderOfCode[] = "Header N";

struct SControlSpec {
    int id = 0;  // 0: a label or frame without an id
    ControlKind kind = ControlKind::Label;
    const char* text = "";  // as the operator sees it, spaces included
    SDialogRect rect;
    int code = kNoCommand;          // command code a button posts
    long argument = 0;              // the argument posted when there is no rule
    RequestRule rule = nullptr;     // fills the request instead
    const char* tooltip = nullptr;  // kTipHeaderOfCode or a text; no tooltip when null
    ModeSet liveModes = kAnyMode;
};

}  // namespace quorlin
