#include "gui/log_box.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace quorlin {

CLogBox::CLogBox(QWidget* parent) : QPlainTextEdit(parent) {
    // An undo record per append would make the log's memory grow twice as fast; the operator
    // types notes into it, not documents.
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setFixedPitch(true);
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPointSize(10);
    setFont(logFont);
}

void CLogBox::Append(const std::wstring& text) {
    if (text.empty()) return;
    QString lines = QString::fromStdWString(text);
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(lines);
    moveCursor(QTextCursor::End);
    ensureCursorVisible();
}

QString CLogBox::Text() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void CLogBox::Clear() {
    clear();
}

void CLogBox::SetPointSize(int points) {
    QFont logFont = font();
    logFont.setPointSize(points);
    setFont(logFont);
}

QSize CLogBox::SizeFor(int columns, int lines) const {
    // Measured in the log font at its starting size: a larger font chosen later scrolls, it
    // does not make the window grow.
    QFont measured = font();
    measured.setPointSize(10);
    const QFontMetrics metrics(measured);
    const int frame = 2 * frameWidth();
    return {metrics.horizontalAdvance(QString(columns, QLatin1Char('0'))) +
                verticalScrollBar()->sizeHint().width() + frame + 8,
            metrics.lineSpacing() * lines + horizontalScrollBar()->sizeHint().height() + frame + 8};
}

QSize CLogBox::sizeHint() const {
    return SizeFor(44, 20);
}

QSize CLogBox::minimumSizeHint() const {
    return SizeFor(20, 4);
}

bool CLogBox::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && (key->modifiers() & Qt::ControlModifier)) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

}  // namespace quorlin
