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
// The view follows the newest line while it is at the end, through every append and every cut
// and through changes of the box's size or font; once the operator scrolls up to read, it
// stays on the line read until the operator scrolls back to the end.
//
// The logged lines are read-only (a stray key, or Ctrl+A and a key, must not rewrite what the
// device said): the operator's notes come from the note field below the box and stand on lines
// of their own, marked "[note]" as in the session record. Text can be selected and copied.
//
// Tab and Ctrl+Tab (with Shift: backwards) leave the box for the next control, as in any
// other field.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <string>

namespace quorlin {

class CLogBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CLogBox(QWidget* parent = nullptr);

    // Appends at the end (nothing for an empty text). When the view was at the end it stays
    // there and the caret goes to the end, unless the operator is selecting; when the operator
    // has scrolled up to read, the view and the caret stay where they are.
    void Append(const std::wstring& text);
    // A note of the operator's, on a line of its own after what the box holds ("[note] " and
    // the line; a logged line still open is ended first).
    void AppendNote(const QString& line);
    // Whether the view shows the newest line (and so follows the next).
    bool AtEnd() const;
    // The whole content, notes included, with "\r\n" line ends.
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

    // Room for a plain line of eight bytes and a screenful of lines; at the least, for a short
    // reply text and a few lines (the box scrolls).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;

  private:
    QSize SizeFor(int columns, int lines) const;
    void Insert(const QString& text);
    void Trim(bool follow);
    int LinesHeld() const;
    QString DropNote() const;

    int limit_;
    bool follow_ = true;     // the view keeps to the newest line
    bool following_ = false;  // the view is being put at the end: no operator's doing
    qint64 dropped_ = 0;
    bool dropNote_ = false;  // the first line is the note about lines that left
    QString sessionFile_;
};

// The field a note for the log is typed into: Enter hands the line over (NoteEntered) and
// empties the field; Ctrl+Z brings the line back while it is still the field's last change.
class CNoteField : public QLineEdit {
    Q_OBJECT
  public:
    explicit CNoteField(QWidget* parent = nullptr);

  signals:
    void NoteEntered(const QString& line);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quorlin
