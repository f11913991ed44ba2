// CDebugDialog ("Debug Last"): the last echo (Tx) and reply (Rx) taken apart field by field in
// a read-only rich-text box, fixed pitch, each field coloured alike in the raw byte line and in
// its own line. It shows a snapshot taken at construction and never refreshes.
#pragma once

#include <QDialog>

#include "link/message.h"

class QTextEdit;

namespace quorlin {

class CDebugDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kTextId = 1048;

    CDebugDialog(Bytes tx, Bytes rx, QWidget* parent = nullptr);

    QTextEdit* TextBox() const { return text_; }

  private:
    void BuildText();

    Bytes tx_;
    Bytes rx_;
    QTextEdit* text_;
};

}  // namespace quorlin
