#include "gui/log_box.h"

#include <QFontDatabase>
#include <QTextCursor>

namespace quorlin {

CLogBox::CLogBox(QWidget* parent) : QPlainTextEdit(parent) {
    // An undo record per append would make the log's memory grow twice as fast; the operator
    // types notes into it, not documents.
    setUndoRedoEnabled(false);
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

}  // namespace quorlin
