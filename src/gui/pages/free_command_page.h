// CPage7, "Free Command": any header with any data, typed as decimal bytes. The text is
// checked on "Send" and travels with the request. Live during a bill-acceptance run too, which
// slips the command in between its polls.
#pragma once

#include <string>

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage7 : public CPageBase {
    Q_OBJECT
  public:
    static constexpr int kText = 1003;
    static constexpr int kSend = 1005;

    explicit CPage7(SPageContext context, QWidget* parent = nullptr);

    // "Send": reads the typed text and checks it; the refusal is shown and nothing is kept
    // when it fails.
    bool CheckCommandText();
    // The text of the last accepted "Send".
    const std::wstring& CommandText() const { return commandText_; }

  private:
    std::wstring commandText_;
};

}  // namespace quorlin
