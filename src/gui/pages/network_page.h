// CPage6, "Network": address poll, clash, change and random addressing.
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage6 : public CPageBase {
    Q_OBJECT
  public:
    explicit CPage6(SPageContext context, QWidget* parent = nullptr);
};

}  // namespace quorlin
