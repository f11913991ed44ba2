#include "gui/link_status_bar.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace quorlin {

// A one-line text that is cut short with "..." when its room is too small for it.
class CStatusField : public QWidget {
  public:
    // `minimumChars`: the room the field keeps however narrow the window gets.
    CStatusField(const QString& objectName, int minimumChars) : minimumChars_(minimumChars) {
        setObjectName(objectName);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void SetText(const QString& text, bool trouble) {
        if (text == text_ && trouble == trouble_) return;
        text_ = text;
        trouble_ = trouble;
        setToolTip(text);
        updateGeometry();
        update();
    }
    const QString& Text() const { return text_; }
    bool Trouble() const { return trouble_; }

    QSize sizeHint() const override {
        const QFontMetrics metrics(Font());
        // One pixel more than the text: the cut is measured in fractions of a pixel.
        return {metrics.horizontalAdvance(text_) + 2 * kMargin + 1, metrics.height() + kMargin};
    }
    QSize minimumSizeHint() const override {
        const QFontMetrics metrics(Font());
        return {std::min(sizeHint().width(), metrics.averageCharWidth() * minimumChars_),
                sizeHint().height()};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(Font());
        painter.setPen(trouble_ ? TroubleColor() : palette().color(QPalette::WindowText));
        const QRect room = rect().adjusted(kMargin, 0, -kMargin, 0);
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(text_, Qt::ElideRight, room.width()));
    }

  private:
    static constexpr int kMargin = 4;
    QFont Font() const {
        QFont f = font();
        f.setBold(trouble_);
        return f;
    }

    // Red that reads on the window's background, light or dark.
    QColor TroubleColor() const {
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        return dark ? QColor(255, 128, 128) : QColor(160, 0, 0);
    }

    QString text_;
    bool trouble_ = false;
    int minimumChars_;
};

CLinkStatusBar::CLinkStatusBar(QWidget* parent)
    : QStatusBar(parent),
      port_(new CStatusField(QStringLiteral("portState"), 16)),
      device_(new CStatusField(QStringLiteral("deviceState"), 36)),
      code_(new CStatusField(QStringLiteral("codeInUse"), 24)),
      session_(new CStatusField(QStringLiteral("sessionState"), 24)) {
    setObjectName(QStringLiteral("linkStatus"));
    // The window is resized by its frame like any other; a grip would only crowd the fields.
    setSizeGripEnabled(false);
    // The device's state and the code are short and keep their room; the port's state, with
    // its reason, takes the rest.
    addWidget(port_, 1);
    addPermanentWidget(device_);
    addPermanentWidget(code_);
    // Only there when the session record has trouble: a record that works needs no word.
    addPermanentWidget(session_);
    session_->hide();
}

void CLinkStatusBar::ShowSessionTrouble(const QString& text) {
    session_->SetText(text, true);
    session_->show();
}

QString CLinkStatusBar::SessionText() const {
    return session_->isHidden() ? QString() : session_->Text();
}

void CLinkStatusBar::ShowPort(const QString& text, bool trouble) {
    port_->SetText(text, trouble);
}

void CLinkStatusBar::ShowDevice(const QString& text, bool trouble) {
    device_->SetText(text, trouble);
}

void CLinkStatusBar::ShowCode(const QString& text) {
    code_->SetText(text, false);
}

void CLinkStatusBar::ShowNotice(const QString& text) {
    showMessage(text, kNoticeMs);
}

QString CLinkStatusBar::PortText() const {
    return port_->Text();
}

QString CLinkStatusBar::DeviceText() const {
    return device_->Text();
}

bool CLinkStatusBar::PortInTrouble() const {
    return port_->Trouble();
}

QString CLinkStatusBar::CodeText() const {
    return code_->Text();
}

}  // namespace quorlin
