// The window's status bar: the port and its state on the left, the device's state and the
// encryption code in use on the right. A field whose text does not fit is cut short with "..."
// and shows the whole text as its tooltip, so a long reason never makes the window wider. A
// notice ("Abort the run first") stands in place of the port's field for a few seconds.
#pragma once

#include <QStatusBar>
#include <QString>

namespace quorlin {

class CStatusField;

class CLinkStatusBar : public QStatusBar {
    Q_OBJECT
  public:
    static constexpr int kNoticeMs = 5000;

    explicit CLinkStatusBar(QWidget* parent = nullptr);

    // `trouble`: the state needs the operator's attention and is shown so.
    void ShowPort(const QString& text, bool trouble);
    void ShowDevice(const QString& text, bool trouble);
    void ShowCode(const QString& text);
    void ShowNotice(const QString& text);
    // The session record stopped or could not be made: stays until the window closes.
    void ShowSessionTrouble(const QString& text);

    QString PortText() const;
    QString DeviceText() const;
    QString CodeText() const;
    QString SessionText() const;  // empty while the record works
    QString Notice() const { return currentMessage(); }
    bool PortInTrouble() const;

  private:
    CStatusField* port_;
    CStatusField* device_;
    CStatusField* code_;
    CStatusField* session_;
};

}  // namespace quorlin
