// The "Tx Rx Log" box. The engine's texts are added at the end with one insertion into the
// document, so an append costs the same with ten lines in the box as with a million, and what
// the operator typed into the box stays where it is. The engine writes "\r\n" line ends; the
// box holds them as line breaks and gives them back as "\r\n".
//
// The box holds a bounded number of lines: once it has a tenth more than its limit, the oldest
// leave it in one edit (so the cost of removing them is spread thin over many appends), and its
// first line says how many have gone and where the whole session is kept. Every line is in the
// session record, so nothing is lost; the box's memory stays flat however long the run.
//
// Lines the operator types are notes: a note is finished when the operator leaves its line
// (Enter, a click or a key that moves the caret elsewhere), when an append is about to continue
// it, or when the box is cleared; NoteFinished then carries the line as it stands.
//
// Tab and Ctrl+Tab (with Shift: backwards) leave the box for the next control, as in any
// other field; every other key is the box's own.
#pragma once

#include <QPlainTextEdit>
#include <QTextCursor>
#include <string>

namespace quorlin {

class CLogBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CLogBox(QWidget* parent = nullptr);

    // Appends at the end (nothing for an empty text). When the view was at the end it stays
    // there and the caret goes to the end, unless the operator is selecting or typing; when the
    // operator has scrolled up to read, the view and the caret stay where they are.
    void Append(const std::wstring& text);
    // The whole content, the operator's typing included, with "\r\n" line ends.
    QString Text() const;
    // The same with "\n" line ends, as "Copy" hands it over.
    QString CopyText() const { return toPlainText(); }
    void Clear();
    // Changes the size of the log font (fixed pitch, 10 points at start), nothing else.
    void SetPointSize(int points);

    // Lines the box keeps (1 and up); the oldest leave it when it holds a tenth more.
    void SetLineLimit(int lines);
    int LineLimit() const { return limit_; }
    // Where the lines that left the box are kept, for the note that stands in their place;
    // empty when no session record is written.
    void SetSessionFile(const QString& path) { sessionFile_ = path; }
    // Lines that have left the box since it was last cleared.
    qint64 LinesDropped() const { return dropped_; }
    // Finishes the note being typed, if any (the window closes, say).
    void FinishNote();

    // Room for a plain line of eight bytes and a screenful of lines; at the least, for a short
    // reply text and a few lines (the box scrolls).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void NoteFinished(const QString& line);

  protected:
    bool event(QEvent* event) override;

  private:
    QSize SizeFor(int columns, int lines) const;
    void OnContentsChange(int position, int removed, int added);
    void OnCursorMoved();
    void FinishBlock(const QTextBlock& block);
    void Trim();
    int LinesHeld() const;
    QString DropNote() const;

    int limit_;
    qint64 dropped_ = 0;
    bool dropNote_ = false;  // the first line is the note about lines that left
    QString sessionFile_;
    bool ownEdit_ = false;   // the box itself is changing the document
    bool noteOpen_ = false;  // the operator is typing on the line of note_
    QTextCursor note_;
};

}  // namespace quorlin
