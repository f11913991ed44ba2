#include "gui/monitor_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/palette_colour.h"
#include "gui/prompter.h"
#include "gui/quorlin_dlg.h"
#include "link/com_thread.h"
#include "link/port_list.h"
#include "monitor/capture.h"
#include "qt/bus_listener.h"
#include "qt/engine_driver.h"
#include "qt/settings.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

// Speeds beyond the window's own: a bus another host drives may run faster.
const QStringList kFasterBauds = {QStringLiteral("38400"), QStringLiteral("57600"),
                                  QStringLiteral("115200")};
constexpr long kHighestBaud = 4000000;
// Lines are put into the view at most this often, however busy the bus.
constexpr int kRefreshMs = 30;
constexpr int kSummaryLines = 16;  // as first shown

// The size the monitor opens at: what it would like, within the screen it opens on (at
// 1366x768 with a panel and the window frame, Pause, Save and Close stay on screen).
QSize OpeningSize(QSize wanted, const QScreen* screen) {
    QSize room(1366 - 40, 768 - 100);
    if (screen != nullptr)
        room = room.boundedTo(screen->availableGeometry().size() - QSize(40, 80));
    return wanted.boundedTo(room);
}

QFont FixedFont() {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setFixedPitch(true);
    fixed.setStyleHint(QFont::Monospace);
    return fixed;
}

QPlainTextEdit* TextBox() {
    auto* box = new QPlainTextEdit;
    box->setReadOnly(true);
    box->setUndoRedoEnabled(false);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFont(FixedFont());
    return box;
}

QString CodeText(int code) {
    return QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
}

}  // namespace

CMonitorDialog::CMonitorDialog(const CMonitorWindowPort& window, QWidget* parent)
    : QDialog(parent),
      settings_(window.settings),
      driver_(window.driver),
      port_(new QComboBox),
      baud_(new QComboBox),
      encrypt_(new QCheckBox(QStringLiteral("Encrypted"))),
      code_(new QLineEdit),
      checksum_(new QComboBox),
      listen_(new QPushButton(QStringLiteral("Listen"))),
      pause_(new QPushButton(QStringLiteral("Pause"))),
      save_(new QPushButton(QStringLiteral("Save..."))),
      lines_(TextBox()),
      summary_(TextBox()),
      status_(new QLabel),
      listener_(std::make_unique<CBusListener>(
          [this](const WireEvent& heard, const DecodedEvent& read) { Heard(heard, read); })) {
    setWindowTitle(QStringLiteral("Quorlin - Monitor"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setModal(false);

    // The ports present, the window's own among them even when it is no serial port the
    // system lists (the simulator's pseudo-terminal, say); any other path may be typed.
    const bool windowPortOpen = driver_ && driver_->PortOpen();
    std::vector<std::string> extra;
    if (windowPortOpen) extra.push_back(driver_->PortPath().toStdString());
    int first = -1;
    for (const CPortInfo& info : ListSerialPorts(extra)) {
        const QString path = QString::fromStdString(info.path);
        QString tip = QString::fromStdString(info.Description());
        if (SameAsWindowPort(path)) {
            tip = QStringLiteral("The window's own port: heard through its reader");
        } else if (first < 0) {
            first = port_->count();
        }
        port_->addItem(path);
        port_->setItemData(port_->count() - 1, tip, Qt::ToolTipRole);
    }
    port_->setEditable(true);
    port_->setInsertPolicy(QComboBox::NoInsert);
    port_->setCurrentIndex(first >= 0 ? first : 0);
    port_->setMinimumContentsLength(24);
    port_->setToolTip(QStringLiteral("The port to listen on; it is only ever read"));

    baud_->setEditable(true);
    baud_->setInsertPolicy(QComboBox::NoInsert);
    baud_->addItems(BaudChoices() + kFasterBauds);
    baud_->setCurrentText(settings_ ? settings_->comBaud : QStringLiteral("9600"));
    baud_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,7}")), baud_));
    encrypt_->setChecked(settings_ && settings_->encrypt != 0);
    code_->setText(CodeText(driver_ ? JoinCode(driver_->Engine().ActiveCode()) : kStartCode));
    code_->setMaxLength(6);
    code_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), code_));
    code_->setMaximumWidth(code_->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 12);
    code_->setToolTip(
        QStringLiteral("The encryption code in use when listening starts; "
                       "acknowledged switches of the code are followed"));
    // The command line's choices, by the words it takes, and its default.
    for (const MonitorChecksum checksum : kMonitorChecksums)
        checksum_->addItem(QString::fromLatin1(ChecksumWord(checksum)),
                           static_cast<int>(checksum));
    checksum_->setCurrentIndex(checksum_->findData(static_cast<int>(MonitorSettings{}.checksum)));
    checksum_->setToolTip(
        QStringLiteral("The bus's checksum: the 16-bit CRC, the 8-bit sum, or auto (decided "
                       "from the first frames only one of them reads)"));
    connect(encrypt_, &QCheckBox::toggled, code_, &QWidget::setEnabled);
    code_->setEnabled(encrypt_->isChecked());

    for (QPushButton* button : {listen_, pause_, save_}) button->setAutoDefault(false);
    connect(listen_, &QPushButton::clicked, this, &CMonitorDialog::OnListen);
    connect(pause_, &QPushButton::clicked, this, &CMonitorDialog::OnPause);
    connect(save_, &QPushButton::clicked, this, &CMonitorDialog::OnSave);
    auto* close = new QPushButton(QStringLiteral("Close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(listener_.get(), &CBusListener::PortLost, this, [this](const QString& reason) {
        StopListening(QStringLiteral("Lost the port: %1").arg(reason));
    });

    lines_->setMaximumBlockCount(kViewLines);
    summary_->setMinimumHeight(summary_->fontMetrics().lineSpacing() * 3);

    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(QStringLiteral("Port:")));
    choice->addWidget(port_, 1);
    choice->addWidget(new QLabel(QStringLiteral("Baud:")));
    choice->addWidget(baud_);
    choice->addWidget(encrypt_);
    choice->addWidget(new QLabel(QStringLiteral("Code:")));
    choice->addWidget(code_);
    auto* checksumLabel = new QLabel(QStringLiteral("Checksum:"));
    checksumLabel->setBuddy(checksum_);
    choice->addWidget(checksumLabel);
    choice->addWidget(checksum_);
    choice->addWidget(listen_);
    auto* summaryGroup = new QGroupBox(QStringLiteral("Summary"));
    auto* summaryLayout = new QVBoxLayout(summaryGroup);
    summaryLayout->addWidget(summary_);
    // The summary grows a line with every header heard: the operator may give it more room.
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(lines_);
    split->addWidget(summaryGroup);
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 1);
    const int line = summary_->fontMetrics().lineSpacing();
    split->setSizes({line * 22, line * kSummaryLines + 2 * summary_->frameWidth() + 40});
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(pause_);
    bottom->addWidget(save_);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);
    resize(OpeningSize(QSize(1000, line * 22 + line * kSummaryLines + 160), screen()));

    // The view follows new lines unless the operator scrolled up; it follows again once they
    // are back at the end. The range grows as the text is laid out, after the lines went in,
    // so the end is kept whenever it grows, not only when lines are added.
    QScrollBar* bar = lines_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!adding_) follow_ = value >= bar->maximum();
    });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (follow_) bar->setValue(maximum);
    });

    stopped_ = QStringLiteral("Choose a port and press Listen; nothing is ever sent.");
    ShowState();
}

CMonitorDialog::~CMonitorDialog() {
    // The listener calls back into this dialog: it goes while everything it reaches is here.
    listener_.reset();
}

bool CMonitorDialog::Listening() const {
    return listener_->Listening();
}

bool CMonitorDialog::SameAsWindowPort(const QString& port) const {
    if (!driver_ || !driver_->PortOpen()) return false;
    const QString chosen = QString::fromStdString(DevicePathForPort(port.toStdString()));
    if (chosen.isEmpty()) return false;
    const QString windowPath = driver_->PortPath();
    // A /dev/serial/by-id link and the node it leads to are the same port.
    const QString a = QFileInfo(chosen).canonicalFilePath();
    const QString b = QFileInfo(windowPath).canonicalFilePath();
    return a.isEmpty() || b.isEmpty() ? chosen == windowPath : a == b;
}

void CMonitorDialog::OnListen() {
    if (Listening()) {
        StopListening(QStringLiteral("Stopped."));
    } else {
        StartListening();
    }
}

void CMonitorDialog::StartListening() {
    const QString port = port_->currentText().trimmed();
    if (port.isEmpty()) {
        ShowMessage(this, QStringLiteral("Choose the port to listen on."));
        return;
    }
    const bool throughWindow = SameAsWindowPort(port);
    // The window has set its port's speed; the monitor only reads at it.
    if (throughWindow && settings_) baud_->setCurrentText(settings_->comBaud);
    const QString baudText = baud_->currentText().trimmed();
    const std::optional<long> baud = ReadWholeInt(baudText.toStdWString());
    if (!baud || *baud < 1 || *baud > kHighestBaud) {
        ShowMessage(
            this,
            QStringLiteral("The baud rate must be a whole number from 1 to %1.").arg(kHighestBaud));
        return;
    }
    MonitorSettings settings;
    settings.baud = static_cast<unsigned>(*baud);
    settings.encrypt = encrypt_->isChecked();
    settings.checksum = static_cast<MonitorChecksum>(checksum_->currentData().toInt());
    if (settings.encrypt) {
        const std::optional<long> code = EncryptionCodeArgument(code_->text().toStdWString());
        if (!code) {
            ShowMessage(this, QString::fromWCharArray(kIllegalCodeFormat));
            return;
        }
        settings.code = static_cast<int>(*code);
    }

    if (throughWindow) {
        listener_->ListenThrough(settings, *driver_);
        listeningOn_ = QStringLiteral(
                           "Listening on %1 through the window's own reader at %2 baud "
                           "(the window's commands show too)")
                           .arg(port, baudText);
    } else {
        std::string error;
        if (!listener_->ListenOnPort(settings, port.toStdString(), error)) {
            ShowMessage(
                this,
                QStringLiteral("Cannot listen on %1: %2").arg(port, QString::fromStdString(error)));
            return;
        }
        listeningOn_ =
            QStringLiteral("Listening on %1 at %2 baud, reading only").arg(port, baudText);
    }
    throughWindow_ = throughWindow;

    // Nothing heard reaches this dialog before the event loop runs again: the view and the
    // capture of the last listening make way now.
    lines_->clear();
    held_.clear();
    heldDropped_ = 0;
    shownSummary_.clear();
    captureError_.clear();
    capture_ = std::make_unique<QTemporaryFile>();
    const std::string header = CaptureHeader(settings);
    if (!capture_->open() || capture_->write(header.data(), static_cast<qint64>(header.size())) !=
                                 static_cast<qint64>(header.size())) {
        captureError_ = capture_->errorString();
    }
    Refresh();
}

void CMonitorDialog::StopListening(const QString& why) {
    if (!Listening()) return;
    listener_->Stop();
    throughWindow_ = false;
    paused_ = false;
    if (capture_ && captureError_.isEmpty() && !capture_->flush()) {
        captureError_ = capture_->errorString();
    }
    stopped_ = why;
    Refresh();
}

void CMonitorDialog::Heard(const WireEvent& heard, const DecodedEvent& read) {
    if (capture_ && captureError_.isEmpty()) {
        const std::string line = CaptureLine(heard);
        if (capture_->write(line.data(), static_cast<qint64>(line.size())) !=
            static_cast<qint64>(line.size())) {
            captureError_ = capture_->errorString();
        }
    }
    held_.push_back(ColouredMonitorLine(read));
    while (held_.size() > static_cast<std::size_t>(kViewLines)) {
        held_.pop_front();
        ++heldDropped_;
    }
    QueueRefresh();
}

void CMonitorDialog::QueueRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(kRefreshMs, this, [this] {
        refreshQueued_ = false;
        Refresh();
    });
}

void CMonitorDialog::Refresh() {
    if (!paused_ && !held_.empty()) {
        QScrollBar* bar = lines_->verticalScrollBar();
        adding_ = true;  // lines leaving the top move the bar: no operator's doing
        QTextCursor cursor(lines_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        const QTextCharFormat plain;
        const QColor background = lines_->palette().color(QPalette::Base);
        bool firstLine = lines_->document()->isEmpty();
        for (const Dissection& line : held_) {
            if (!firstLine) cursor.insertBlock(QTextBlockFormat(), plain);
            firstLine = false;
            // Converted piece by piece: a span's offsets count the line's own characters.
            std::size_t at = 0;
            for (const ColouredSpan& span : line.spans) {
                cursor.insertText(QString::fromStdWString(line.text.substr(at, span.offset - at)),
                                  plain);
                // The field's colour, lighter or darker as the view's background needs.
                QTextCharFormat coloured;
                coloured.setForeground(
                    Readable(QColor(span.colour.red, span.colour.green, span.colour.blue),
                             background));
                cursor.insertText(
                    QString::fromStdWString(line.text.substr(span.offset, span.length)), coloured);
                at = span.offset + span.length;
            }
            cursor.insertText(QString::fromStdWString(line.text.substr(at)), plain);
        }
        cursor.endEditBlock();
        held_.clear();
        heldDropped_ = 0;
        adding_ = false;
        if (follow_) bar->setValue(bar->maximum());
    }
    const std::vector<std::wstring> summary = listener_->Summary();
    if (summary != shownSummary_) {
        QStringList text;
        for (const std::wstring& line : summary) text << QString::fromStdWString(line);
        summary_->setPlainText(text.join(QLatin1Char('\n')));
        shownSummary_ = summary;
    }
    ShowState();
}

void CMonitorDialog::ShowState() {
    const bool listening = Listening();
    QString state = listening ? listeningOn_ : stopped_;
    if (paused_) {
        const long long held = static_cast<long long>(held_.size()) + heldDropped_;
        state += QStringLiteral("; paused, %1 new line%2 held back")
                     .arg(held)
                     .arg(held == 1 ? QString() : QStringLiteral("s"));
    }
    if (!captureError_.isEmpty() && capture_) {
        state += QStringLiteral("; the capture cannot be kept: %1").arg(captureError_);
    }
    status_->setText(state);
    listen_->setText(listening ? QStringLiteral("Stop") : QStringLiteral("Listen"));
    pause_->setText(paused_ ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause_->setEnabled(listening);
    save_->setEnabled(capture_ != nullptr);
    for (QWidget* choice : {static_cast<QWidget*>(port_), static_cast<QWidget*>(baud_),
                            static_cast<QWidget*>(encrypt_), static_cast<QWidget*>(checksum_)}) {
        choice->setEnabled(!listening);
    }
    code_->setEnabled(!listening && encrypt_->isChecked());
}

void CMonitorDialog::OnPause() {
    if (!Listening()) return;
    paused_ = !paused_;
    Refresh();
}

void CMonitorDialog::OnSave() {
    if (!capture_) {
        ShowMessage(this, QStringLiteral("Nothing has been heard yet: press Listen first."));
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Save Capture"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("Text captures (*.txt)"), QStringLiteral("All files (*)")});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QStringLiteral("bus.txt"));
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().front();
    QString error;
    if (!SaveCapture(path, error)) ShowMessage(this, error);
}

bool CMonitorDialog::SaveCapture(const QString& path, QString& error) {
    if (!capture_) {
        error = QStringLiteral("Nothing has been heard yet: press Listen first.");
        return false;
    }
    if (!captureError_.isEmpty() || !capture_->flush()) {
        error = QStringLiteral("The capture could not be kept: %1")
                    .arg(captureError_.isEmpty() ? capture_->errorString() : captureError_);
        return false;
    }
    // Read through a file of its own, so that the capture goes on being written where it was.
    QFile source(capture_->fileName());
    QSaveFile target(path);
    if (!source.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The capture could not be read back: %1").arg(source.errorString());
        return false;
    }
    bool written = target.open(QIODevice::WriteOnly);
    while (written && !source.atEnd()) {
        const QByteArray piece = source.read(1 << 16);
        written = !piece.isEmpty() && target.write(piece) == piece.size();
    }
    if (!written || !target.commit()) {
        error = QStringLiteral("Cannot save the capture to %1: %2").arg(path, target.errorString());
        return false;
    }
    return true;
}

void CMonitorDialog::closeEvent(QCloseEvent* event) {
    StopListening(QStringLiteral("Stopped."));
    QDialog::closeEvent(event);
}

QAction* AddMonitorCommand(QMenu* menu, CQuorlinDlg& window, const CComSettings& settings) {
    QAction* action = menu->addAction(QStringLiteral("&Monitor..."));
    action->setObjectName(QString::fromLatin1(kMonitorCommandName));
    QObject::connect(action, &QAction::triggered, &window, [&window, &settings] {
        auto* monitor = window.findChild<CMonitorDialog*>();
        if (monitor == nullptr) {
            monitor = new CMonitorDialog({&window.Driver(), &settings}, &window);
            monitor->setAttribute(Qt::WA_DeleteOnClose);
        }
        monitor->show();
        monitor->raise();
        monitor->activateWindow();
    });
    return action;
}

}  // namespace quorlin
