#include "gui/prompter.h"

#include <QMessageBox>

#include "gui/screen_fit.h"

namespace quorlin {
namespace {

class CRealPrompter : public CPrompter {
  public:
    int Exec(QDialog& dialog) override {
        BoundToScreen(dialog);
        return dialog.exec();
    }
};

CRealPrompter realPrompter;
CPrompter* current = &realPrompter;

const QString kTitle = QStringLiteral("Quorlin");

}  // namespace

CPrompter& Prompter() {
    return *current;
}

CScopedPrompter::CScopedPrompter(Handler handler)
    : handler_(std::move(handler)), previous_(current) {
    current = this;
}

CScopedPrompter::~CScopedPrompter() {
    current = previous_;
}

int CScopedPrompter::Exec(QDialog& dialog) {
    return handler_(dialog);
}

void ShowMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, parent);
    ExecDialog(box);
}

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::Yes);
    const int result = ExecDialog(box);
    if (box.clickedButton() != nullptr) return box.clickedButton() == box.button(QMessageBox::Yes);
    return result == QMessageBox::Yes;
}

}  // namespace quorlin
