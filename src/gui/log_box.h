// The "Tx Rx Log" box. The engine's texts are added at the end with one insertion into the
// document, so an append costs the same with ten lines in the box as with a million, and what
// the operator typed into the box stays where it is. The engine writes "\r\n" line ends; the
// box holds them as line breaks and gives them back as "\r\n".
//
// Tab and Ctrl+Tab (with Shift: backwards) leave the box for the next control, as in any
// other field; every other key is the box's own.
#pragma once

#include <QPlainTextEdit>
#include <string>

namespace quorlin {

class CLogBox : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit CLogBox(QWidget* parent = nullptr);

    // Appends at the end (nothing for an empty text), puts the caret there and scrolls to it.
    void Append(const std::wstring& text);
    // The whole content, the operator's typing included, with "\r\n" line ends.
    QString Text() const;
    void Clear();
    // Changes the size of the log font (fixed pitch, 10 points at start), nothing else.
    void SetPointSize(int points);

    // Room for a plain line of eight bytes and a screenful of lines; at the least, for a short
    // reply text and a few lines (the box scrolls).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;

  private:
    QSize SizeFor(int columns, int lines) const;
};

}  // namespace quorlin
