// Every modal dialog and message box of the window and its pages is run through one prompter,
// so that tests can answer them on the spot instead of waiting in a nested event loop. The
// default prompter runs the dialog's own exec(); a test installs a CScopedPrompter whose
// handler inspects the dialog, sets its controls, presses its buttons and returns the result.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QWidget;

namespace quorlin {

class CPrompter {
  public:
    virtual ~CPrompter() = default;
    // Runs `dialog` modally and returns its result (QDialog::Accepted or Rejected).
    virtual int Exec(QDialog& dialog) = 0;
};

// The prompter in use; the default one runs dialogs for real.
CPrompter& Prompter();

// Replaces the prompter for its lifetime (tests), restoring the previous one afterwards.
class CScopedPrompter : public CPrompter {
  public:
    using Handler = std::function<int(QDialog&)>;
    explicit CScopedPrompter(Handler handler);
    ~CScopedPrompter() override;
    CScopedPrompter(const CScopedPrompter&) = delete;
    CScopedPrompter& operator=(const CScopedPrompter&) = delete;

    int Exec(QDialog& dialog) override;

  private:
    Handler handler_;
    CPrompter* previous_;
};

// A message box with the application's title and an "OK" button.
void ShowMessage(QWidget* parent, const QString& text);

// A Yes/No question with the application's title; true for "Yes".
bool AskYesNo(QWidget* parent, const QString& text);

// Applies the prompter to a dialog built by the caller.
inline int ExecDialog(QDialog& dialog) {
    return Prompter().Exec(dialog);
}

}  // namespace quorlin
