// CPage2, "Diagnostics": simple poll, self-check, reset, and the repeated simple poll with its
// own "Abort".
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage2 : public CPageBase {
    Q_OBJECT
  public:
    explicit CPage2(SPageContext context, QWidget* parent = nullptr);
};

}  // namespace quorlin
