// The About box: logo, "Quorlin Version" with the full version, the maker, and "OK".
#pragma once

#include <QDialog>

#include "quorlin_version.h"

namespace quorlin {

class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace quorlin
