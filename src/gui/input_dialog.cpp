#include "gui/input_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/control_id.h"
#include "gui/prompter.h"

namespace quorlin {

CInputDialog::CInputDialog(const QString& prompt, QWidget* parent)
    : QDialog(parent),
      prompt_(WithControlId(new QLabel(prompt), kPromptId)),
      edit_(WithControlId(new QLineEdit, kValueId)) {
    setWindowTitle(QStringLiteral("Quorlin"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->addWidget(prompt_, 0, 0, Qt::AlignTop);
    grid->addLayout(buttons, 0, 1);
    grid->addWidget(edit_, 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    edit_->setMinimumWidth(360);
    edit_->setFocus();
}

void CInputDialog::SetValue(const QString& value) {
    value_ = value;
    edit_->setText(value);
    edit_->selectAll();
}

void CInputDialog::accept() {
    value_ = edit_->text();
    QDialog::accept();
}

void CInputDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    edit_->setFocus();
    edit_->selectAll();
}

bool AskText(QWidget* parent, const QString& prompt, QString& value) {
    CInputDialog dialog(prompt, parent);
    dialog.SetValue(value);
    if (ExecDialog(dialog) != QDialog::Accepted) return false;
    value = dialog.Value();
    return true;
}

}  // namespace quorlin
