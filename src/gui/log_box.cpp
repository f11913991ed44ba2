#include "gui/log_box.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "qt/settings.h"

namespace quorlin {

CLogBox::CLogBox(QWidget* parent) : QPlainTextEdit(parent), limit_(CLogSettings{}.logLines) {
    // Nothing in the box is undone: the notes have their own field, with its own undo, and an
    // undo record per append would make the log's memory grow twice as fast.
    setUndoRedoEnabled(false);
    setReadOnly(true);
    // Read-only, but the keyboard still moves a caret through it to select and copy.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    logFont.setFixedPitch(true);
    logFont.setStyleHint(QFont::Monospace);
    logFont.setPointSize(10);
    setFont(logFont);
    // Whether the view follows is the operator's choice, made by scrolling: kept while the
    // range changes under it (lines laid out, the box made smaller or its font larger, which
    // leave the same top line in view and so the newest below the edge).
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!following_) follow_ = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!follow_) return;
        const QScopedValueRollback ours(following_, true);
        bar->setValue(maximum);
    });
}

void CLogBox::Append(const std::wstring& text) {
    if (text.empty()) return;
    QString lines = QString::fromStdWString(text);
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    Insert(lines);
}

void CLogBox::AppendNote(const QString& line) {
    QString text = QStringLiteral("[note] ") + line + QLatin1Char('\n');
    if (!document()->lastBlock().text().isEmpty()) text.prepend(QLatin1Char('\n'));
    Insert(text);
}

bool CLogBox::AtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// Whether the view follows is decided before the text goes in, from where the operator left
// it; when it follows, it is put at the very end afterwards. Scrolling only as far as the caret
// needs is not enough: with a line cut in half by the box's lower edge, that leaves the view one
// short of the end, and the next append would take it for scrolled up.
void CLogBox::Insert(const QString& text) {
    const bool follow = follow_;
    const QScopedValueRollback ours(following_, true);  // the view moves by the box's doing
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    if (LinesHeld() > limit_ + limit_ / 10) Trim(follow);
    if (!follow) return;
    QScrollBar* across = horizontalScrollBar();
    const int column = across->value();
    if (!textCursor().hasSelection()) moveCursor(QTextCursor::End);
    across->setValue(column);  // a long line scrolled to the side stays so
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Takes the oldest lines out, from the first after the note to the limit, in one edit, and
// puts the note (new or renewed) in their place. A view that follows is put at the end by the
// caller; one scrolled up stays on the line it showed, or on the oldest line left when that
// line has gone.
void CLogBox::Trim(bool follow) {
    const int first = dropNote_ ? 1 : 0;
    const int count = LinesHeld() - limit_;
    if (count <= 0) return;
    const QTextBlock keep = document()->findBlockByNumber(first + count);
    QTextCursor top(document());
    top.setPosition(firstVisibleBlock().position());
    const bool topGoes = firstVisibleBlock().blockNumber() < keep.blockNumber();
    dropped_ += count;
    QTextCursor cut(document());
    cut.beginEditBlock();
    cut.setPosition(document()->findBlockByNumber(first).position());
    cut.setPosition(keep.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    QTextCursor head(document());
    if (dropNote_) {
        head.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        head.insertText(DropNote());
    } else {
        head.insertText(DropNote() + QLatin1Char('\n'));
    }
    cut.endEditBlock();
    dropNote_ = true;
    if (!follow) verticalScrollBar()->setValue(topGoes ? 0 : top.block().blockNumber());
}

// Lines of the log in the box: neither the note nor the line still open at the end.
int CLogBox::LinesHeld() const {
    return document()->blockCount() - 1 - (dropNote_ ? 1 : 0);
}

QString CLogBox::DropNote() const {
    const QString gone = QStringLiteral("(%1 older lines have left the log box; ").arg(dropped_);
    return sessionFile_.isEmpty()
               ? gone + QStringLiteral("no session record is being written)")
               : gone + QStringLiteral("the whole session is in %1)").arg(sessionFile_);
}

QString CLogBox::Text() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void CLogBox::Clear() {
    clear();
    dropped_ = 0;
    dropNote_ = false;
}

void CLogBox::SetPointSize(int points) {
    QFont logFont = font();
    logFont.setPointSize(points);
    setFont(logFont);
}

void CLogBox::SetLineLimit(int lines) {
    limit_ = std::max(lines, 1);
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
        // Tab itself leaves by setTabChangesFocus; Ctrl+Tab would otherwise stay.
        if (tab && (key->modifiers() & Qt::ControlModifier)) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

CNoteField::CNoteField(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("A note for the log; Enter adds it"));
    setClearButtonEnabled(true);
}

// Enter is the field's own: in the window, a dialog, it must neither press a button nor close.
void CNoteField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    const QString line = text().trimmed();
    if (line.isEmpty()) return;
    // Emptied by an edit of its own, so that Ctrl+Z can bring the line back.
    selectAll();
    del();
    emit NoteEntered(line);
}

}  // namespace quorlin
