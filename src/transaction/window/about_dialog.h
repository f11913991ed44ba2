// The About box: logo, "Quorlin Version 2.4", the maker, and "OK".
#pragma once

#include <QDialog>

namespace quorlin {

inline constexpr const char* kVersionText = "Quorlin Version 2.4";

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace quorlin
