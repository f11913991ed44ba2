#include "gui/log_box.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "qt/settings.h"

namespace quorlin {
namespace {

// Sets a flag for the length of a scope.
class CFlagScope {
  public:
    explicit CFlagScope(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
    ~CFlagScope() { flag_ = previous_; }
    CFlagScope(const CFlagScope&) = delete;
    CFlagScope& operator=(const CFlagScope&) = delete;

  private:
    bool& flag_;
    bool previous_;
};

}  // namespace

CLogBox::CLogBox(QWidget* parent) : QPlainTextEdit(parent), limit_(CLogSettings{}.logLines) {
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
    connect(document(), &QTextDocument::contentsChange, this, &CLogBox::OnContentsChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CLogBox::OnCursorMoved);
}

void CLogBox::Append(const std::wstring& text) {
    if (text.empty()) return;
    QString lines = QString::fromStdWString(text);
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The note on the last line ends here: the text continues that line.
    if (noteOpen_ && note_.block() == document()->lastBlock()) FinishNote();
    QScrollBar* bar = verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    {
        const CFlagScope own(ownEdit_);
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(lines);
    }
    if (LinesHeld() > limit_ + limit_ / 10) Trim();
    if (!follow) return;
    if (noteOpen_ || textCursor().hasSelection()) {
        bar->setValue(bar->maximum());
    } else {
        moveCursor(QTextCursor::End);
        ensureCursorVisible();
    }
}

// Takes the oldest lines out, from the first after the note to the limit, in one edit, and
// puts the note (new or renewed) in their place. The view stays on the line it showed.
void CLogBox::Trim() {
    const int first = dropNote_ ? 1 : 0;
    const int count = LinesHeld() - limit_;
    if (count <= 0) return;
    const QTextBlock keep = document()->findBlockByNumber(first + count);
    if (noteOpen_ && note_.block().blockNumber() < keep.blockNumber()) FinishNote();
    QTextCursor top(document());
    top.setPosition(firstVisibleBlock().position());
    const bool topGoes = firstVisibleBlock().blockNumber() < keep.blockNumber();
    dropped_ += count;
    {
        const CFlagScope own(ownEdit_);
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
    }
    dropNote_ = true;
    verticalScrollBar()->setValue(topGoes ? 0 : top.block().blockNumber());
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

void CLogBox::OnContentsChange(int position, int removed, int added) {
    Q_UNUSED(removed);
    if (ownEdit_) return;
    const QTextBlock caret = textCursor().block();
    // Lines the edit spans other than the caret's are finished at once (Enter, or lines
    // pasted); the caret's line is the note being typed.
    const QTextBlock last = document()->findBlock(position + added);
    for (QTextBlock block = document()->findBlock(position); block.isValid();
         block = block.next()) {
        if (block != caret) FinishBlock(block);
        if (block == last) break;
    }
    if (noteOpen_ && note_.block() != caret) FinishNote();
    note_ = textCursor();
    note_.clearSelection();
    noteOpen_ = true;
}

void CLogBox::OnCursorMoved() {
    if (noteOpen_ && textCursor().block() != note_.block()) FinishNote();
}

void CLogBox::FinishBlock(const QTextBlock& block) {
    if (noteOpen_ && note_.block() == block) noteOpen_ = false;
    const QString line = block.text();
    if (!line.isEmpty()) emit NoteFinished(line);
}

void CLogBox::FinishNote() {
    if (!noteOpen_) return;
    FinishBlock(note_.block());
    noteOpen_ = false;
}

QString CLogBox::Text() const {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

void CLogBox::Clear() {
    FinishNote();
    const CFlagScope own(ownEdit_);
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
