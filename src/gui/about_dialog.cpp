#include "gui/about_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "gui/control_id.h"
#include "gui/logo.h"

namespace quorlin {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Version Information Quorlin"));
    auto* logo = new CLogoView(64, false);
    auto* ok = WithControlId(new QPushButton(QStringLiteral("OK")), 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* grid = new QGridLayout(this);
    grid->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QString::fromLatin1(kVersionText)), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Brantmoor ccTalk service tools")), 1, 1);
    grid->addWidget(ok, 0, 2, Qt::AlignTop);
    grid->setHorizontalSpacing(16);
}

}  // namespace quorlin
