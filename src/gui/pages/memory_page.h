// CPage5, "Memory": data storage, currency revision and firmware upgrade capability.
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage5 : public CPageBase {
    Q_OBJECT
  public:
    explicit CPage5(SPageContext context, QWidget* parent = nullptr);
};

}  // namespace quorlin
