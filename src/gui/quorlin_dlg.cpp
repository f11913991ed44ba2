#include "gui/quorlin_dlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/about_dialog.h"
#include "gui/comset.h"
#include "gui/control_id.h"
#include "gui/debug_dialog.h"
#include "gui/find_dialog.h"
#include "gui/input_dialog.h"
#include "gui/log_box.h"
#include "gui/logo.h"
#include "gui/mistatus.h"
#include "gui/monitor_dialog.h"
#include "gui/prompter.h"
#include "transaction/dissector.h"
#include "transaction/operator_input.h"

namespace quorlin {
CQuorlinDlg::CQuorlinDlg(CComSettings& settings, QString runPort, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      runPort_(std::move(runPort)),
      log_(WithControlId(new CLogBox, 1003)),
      plane_(WithControlId(new QRadioButton(QStringLiteral("Plane")), 1000)),
      translate_(WithControlId(new QRadioButton(QStringLiteral("Translate")), 1001)),
      clear_(WithControlId(new QPushButton(QStringLiteral("Clear")), 1005)),
      sheet_(new CPropSheet(*this)) {
    setWindowTitle(QStringLiteral("Quorlin"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QuorlinIcon());

    // Room for a plain line of eight bytes, or a reply text, without scrolling sideways.
    log_->setMinimumWidth(log_->fontMetrics().horizontalAdvance(QString(44, QLatin1Char('0'))) +
                          log_->verticalScrollBar()->sizeHint().width() + 8);
    translate_->setChecked(true);
    // Enter must not press "Clear" from a radio button.
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, &CQuorlinDlg::OnClear);

    auto* formBox = new QGroupBox;
    auto* formLayout = new QHBoxLayout(formBox);
    formLayout->addWidget(plane_);
    formLayout->addWidget(translate_);
    auto* logControls = new QHBoxLayout;
    logControls->addWidget(formBox);
    logControls->addStretch();
    logControls->addWidget(clear_);
    auto* logGroup = new QGroupBox(QStringLiteral("Tx Rx Log"));
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->addWidget(log_, 1);
    logLayout->addLayout(logControls);

    // All nine tab titles stay in sight: the operator should not have to scroll the tab bar to
    // reach the recycler pages.
    sheet_->setUsesScrollButtons(false);
    auto* logo = new QLabel;
    logo->setPixmap(PaintLogo(44));
    auto* right = new QVBoxLayout;
    right->addWidget(sheet_, 1);
    right->addWidget(logo, 0, Qt::AlignLeft | Qt::AlignBottom);

    auto* main = new QHBoxLayout(this);
    main->addWidget(logGroup, 1);
    main->addLayout(right);
    auto* bar = new QMenuBar;
    BuildMenu(bar);
    main->setMenuBar(bar);
    resize(sizeHint().expandedTo(QSize(900, 470)));

    driver_ = std::make_unique<CEngineDriver>(*this);
    OpenPort();
    Engine().SetActiveCode(kStartCode);
}

CQuorlinDlg::~CQuorlinDlg() {
    driver_.reset();
}

QString CQuorlinDlg::PortInUse() const {
    return runPort_.isEmpty() ? settings_.comPort : runPort_;
}

void CQuorlinDlg::OpenPort() {
    // A port that cannot be opened is not reported: every request then ends at its time-out
    // with "All comms is dead", which tells the operator the same.
    driver_->OpenPort(PortInUse(), settings_.comBaud);
}

QAction* CQuorlinDlg::AddCommand(QMenu* menu, const char* text, int command,
                                 void (CQuorlinDlg::*handler)()) {
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setData(command);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void CQuorlinDlg::BuildMenu(QMenuBar* bar) {
    options_ = bar->addMenu(QStringLiteral("Options"));
    QMenu* display = options_->addMenu(QStringLiteral("Display"));
    AddCommand(display, "Clear", kCmdClear, &CQuorlinDlg::OnClear);
    AddCommand(display, "Copy", kCmdCopy, &CQuorlinDlg::OnCopy);
    AddCommand(display, "Font Size", kCmdFontSize, &CQuorlinDlg::OnFontSize);
    options_->addSeparator();
    AddCommand(options_, "Setup", kCmdSetup, &CQuorlinDlg::OnSetup);
    QMenu* engineering = options_->addMenu(QStringLiteral("Engineering"));
    AddCommand(engineering, "Clear ToolTips", kCmdClearToolTips, &CQuorlinDlg::OnClearToolTips);
    AddMonitorCommand(engineering, *this, settings_);
    AddCommand(engineering, "Find Device...", kCmdFindDevice, &CQuorlinDlg::OnFindDevice);
    options_->addSeparator();
    AddCommand(options_, "Debug Last", kCmdDebugLast, &CQuorlinDlg::OnDebugLast);
    AddCommand(options_, "Buffer Last", kCmdBufferLast, &CQuorlinDlg::OnBufferLast);
    options_->addSeparator();
    AddCommand(options_, "Exit", kCmdExit, &CQuorlinDlg::OnExit);
    about_ = bar->addMenu(QStringLiteral("About"));
    AddCommand(about_, "About", kCmdAbout, &CQuorlinDlg::OnAbout);
}

QAction* CQuorlinDlg::Action(int command) const {
    return findChild<QAction*>(QStringLiteral("cmd%1").arg(command));
}

void CQuorlinDlg::OnClear() {
    log_->Clear();
}

void CQuorlinDlg::OnCopy() {
    QApplication::clipboard()->setText(log_->Text());
}

void CQuorlinDlg::OnFontSize() {
    QString text = QStringLiteral("10");
    if (!AskText(this, QStringLiteral("Enter font fize"), text)) return;
    const std::optional<int> size = FontSizeArgument(text.toStdWString());
    if (!size) {
        ShowMessage(this, QString::fromWCharArray(kInvalidFontSize));
        return;
    }
    log_->SetPointSize(*size);
}

void CQuorlinDlg::OnSetup() {
    CComSetValues values{PortInUse(),
                         settings_.comBaud,
                         static_cast<std::uint8_t>(settings_.destination & 0xFF),
                         settings_.comTimeout,
                         settings_.encrypt,
                         settings_.echo};
    if (EditComSettings(this, values)) {
        if (values.port != PortInUse()) {
            settings_.comPort = values.port;
            runPort_.clear();
        }
        settings_.comBaud = values.baud;
        driver_->ClosePort();
        settings_.destination = values.destination;
        settings_.comTimeout = values.timeout;
        settings_.encrypt = values.encrypt;
        settings_.echo = values.echo;
        OpenPort();
        driver_->ApplyBaud(settings_.comBaud);
    }
    // Also tells the Recycle Key page, which follows the encryption setting.
    Engine().SetBusyMode(EBusyMode::Idle);
}

void CQuorlinDlg::OnClearToolTips() {
    sheet_->ClearToolTips();
}

// The finder needs the port to itself: the engine's port is closed while it searches (a reply
// still awaited then ends at its time-out, as after Setup) and opened again afterwards.
void CQuorlinDlg::OnFindDevice() {
    SFindSettings find;
    find.port = PortInUse().toStdString();
    find.baud = settings_.comBaud.toUInt();
    find.destination = static_cast<unsigned>(settings_.destination) & 0xFF;
    find.encrypt = settings_.encrypt != 0;
    find.echo = settings_.echo != 0;
    find.code = JoinCode(Engine().ActiveCode());
    find.timeoutMs = settings_.comTimeout;
    driver_->ClosePort();
    CFindDialog dialog(find, this);
    ExecDialog(dialog);
    OpenPort();
}

void CQuorlinDlg::OnDebugLast() {
    CDebugDialog dialog(Engine().EchoBuffer(), Engine().ReplyBuffer(), this);
    ExecDialog(dialog);
}

void CQuorlinDlg::OnBufferLast() {
    AppendLog(BufferLastText(Engine().EchoBuffer(), Engine().ReplyBuffer()));
}

void CQuorlinDlg::OnExit() {
    close();
}

void CQuorlinDlg::OnAbout() {
    CAboutDlg dialog(this);
    ExecDialog(dialog);
}

void CQuorlinDlg::AppendLog(const std::wstring& text) {
    log_->Append(text);
}

LogForm CQuorlinDlg::GetLogForm() {
    return plane_->isChecked() ? LogForm::Plane : LogForm::Translate;
}

void CQuorlinDlg::SetMenusEnabled(bool enabled) {
    options_->menuAction()->setEnabled(enabled);
    about_->menuAction()->setEnabled(enabled);
    closeAllowed_ = enabled;
}

void CQuorlinDlg::AskOperator(const SOperatorQuestion& question) {
    // The dialog opens once the engine's call has returned: its event loop then delivers frames,
    // timers and requests to an engine that waits for the answer, not to one inside a reply
    // handler. The answer goes back through the engine's queue like a request.
    QTimer::singleShot(0, this, [this, question] {
        std::uint16_t chosen = 0;
        const bool ok = quorlin::AskInhibitMask(this, question.inhibitMask, chosen);
        driver_->PostAnswer(ok ? OperatorAnswer{chosen} : std::nullopt);
    });
}

void CQuorlinDlg::closeEvent(QCloseEvent* event) {
    // The close box is out of use while a run is in progress, like the greyed menus.
    if (!closeAllowed_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace quorlin
