// CPage4, "Encryption": shows the host's current encryption code and changes it, on the host
// alone ("Enter  encryption code") or on the device ("Switch encryption code").
#pragma once

#include "gui/pages/page_base.h"

namespace quorlin {

class CPage4 : public CPageBase {
    Q_OBJECT
  public:
    static constexpr int kCode = 1003;

    explicit CPage4(SPageContext context, QWidget* parent = nullptr);

    // From the engine: the code now in use, shown with six digits.
    void ShowEncryptionCode(int code);
    QString ShownCode() const { return ControlText(kCode); }
};

}  // namespace quorlin
