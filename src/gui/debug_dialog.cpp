#include "gui/debug_dialog.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui/control_id.h"
#include "gui/palette_colour.h"
#include "transaction/dissector.h"

namespace quorlin {

CDebugDialog::CDebugDialog(Bytes tx, Bytes rx, QWidget* parent)
    : QDialog(parent),
      tx_(std::move(tx)),
      rx_(std::move(rx)),
      text_(WithControlId(new QTextEdit, kTextId)) {
    setWindowTitle(QStringLiteral("Quorlin - Debug Last"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* ok = WithControlId(new QPushButton(QStringLiteral("OK")), 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text_);
    layout->addLayout(buttons);
    resize(600, 440);
    BuildText();
}

void CDebugDialog::BuildText() {
    // Fixed pitch before the text goes in, so that the " %03d" groups line up in columns; tab
    // stops every eight characters keep the field values under one another.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFixedPitch(true);
    fixed.setStyleHint(QFont::Monospace);
    text_->document()->setDefaultFont(fixed);
    text_->setTabStopDistance(8 * QFontMetricsF(fixed).horizontalAdvance(QLatin1Char('0')));

    const Dissection dissection = WithLineFeeds(Dissect(tx_, rx_));
    text_->setPlainText(QString::fromStdWString(dissection.text));
    for (const ColouredSpan& span : dissection.spans) {
        QTextCursor cursor(text_->document());
        cursor.setPosition(static_cast<int>(span.offset));
        cursor.setPosition(static_cast<int>(span.offset + span.length), QTextCursor::KeepAnchor);
        // The field's colour, lighter or darker as the text's background needs.
        QTextCharFormat colour;
        colour.setForeground(Readable(QColor(span.colour.red, span.colour.green, span.colour.blue),
                                      text_->palette().color(QPalette::Base)));
        cursor.mergeCharFormat(colour);
    }
}

}  // namespace quorlin
