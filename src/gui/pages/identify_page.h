// CPage3, "Identify": the ten identification requests, each posted with argument 0.
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage3 : public CPageBase {
    Q_OBJECT
  public:
    explicit CPage3(SPageContext context, QWidget* parent = nullptr);
};

}  // namespace quorlin
