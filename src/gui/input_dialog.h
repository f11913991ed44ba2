// CInputDialog: one line of text under a prompt ("Font Size", the pages' prompts). The caller
// may set a default value, which is shown selected so that typing replaces it; "OK" takes the
// edit's text, "Cancel" and Escape leave the value as it was.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace quorlin {

class CInputDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPromptId = 1045;
    static constexpr int kValueId = 1046;

    explicit CInputDialog(const QString& prompt, QWidget* parent = nullptr);

    void SetValue(const QString& value);
    QString Value() const { return value_; }
    QLineEdit* Edit() const { return edit_; }

    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* prompt_;
    QLineEdit* edit_;
    QString value_;
};

// Shows the dialog through the prompter. True and `value` set on "OK"; false on "Cancel".
bool AskText(QWidget* parent, const QString& prompt, QString& value);

}  // namespace quorlin
