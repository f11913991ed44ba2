#include "gui/quorlin_dlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/about_dialog.h"
#include "gui/comset.h"
#include "gui/control_id.h"
#include "gui/debug_dialog.h"
#include "gui/find_dialog.h"
#include "gui/input_dialog.h"
#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/logo.h"
#include "gui/mistatus.h"
#include "gui/monitor_dialog.h"
#include "gui/page_list.h"
#include "gui/prompter.h"
#include "transaction/dissector.h"
#include "transaction/operator_input.h"

namespace quorlin {
CQuorlinDlg::CQuorlinDlg(CComSettings& settings, QString runPort, const QStringList& notes,
                         QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      runPort_(std::move(runPort)),
      log_(WithControlId(new CLogBox, 1003)),
      plane_(WithControlId(new QRadioButton(QStringLiteral("&Plane")), 1000)),
      translate_(WithControlId(new QRadioButton(QStringLiteral("&Translate")), 1001)),
      clear_(WithControlId(new QPushButton(QStringLiteral("&Clear")), 1005)),
      sheet_(new CPropSheet(*this)),
      pageList_(new CPageList(*sheet_)),
      status_(new CLinkStatusBar) {
    setWindowTitle(QStringLiteral("Quorlin"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(QuorlinIcon());

    auto* main = new QVBoxLayout(this);
    auto* bar = new QMenuBar;
    BuildMenu(bar);
    main->setMenuBar(bar);
    main->addWidget(BuildBody(), 1);
    main->addWidget(status_);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    SetTabOrder();
    // The size the controls ask for, but never more than the screen holds: the layout keeps
    // the window from getting smaller than its minimum.
    QSize size = sizeHint();
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSizeHint());
    resize(size);

    for (const QString& note : notes) LogLine(note);
    driver_ = std::make_unique<CEngineDriver>(*this);
    keeper_ = std::make_unique<CPortKeeper>(*driver_);
    connect(keeper_.get(), &CPortKeeper::StateChanged, this, &CQuorlinDlg::OnPortStateChanged);
    // Random key changes during a run move the code on without telling the pages.
    connect(driver_.get(), &CEngineDriver::EngineEventHandled, this, &CQuorlinDlg::ShowCode);
    OpenPort();
    Engine().SetActiveCode(kStartCode);
    ShowCode();
}

QWidget* CQuorlinDlg::BuildBody() {
    translate_->setChecked(true);
    // Enter must not press "Clear" from a radio button.
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, &CQuorlinDlg::OnClear);
    connect(log_, &CLogBox::NoteFinished, this, [this](const QString& line) {
        session_.AppendNote(line.toUtf8().toStdString());
        CheckSession();
    });

    auto* formBox = new QGroupBox;
    auto* formLayout = new QHBoxLayout(formBox);
    formLayout->addWidget(plane_);
    formLayout->addWidget(translate_);
    auto* logControls = new QHBoxLayout;
    logControls->addWidget(formBox);
    logControls->addStretch();
    logControls->addWidget(clear_, 0, Qt::AlignVCenter);
    auto* logGroup = new QGroupBox(QStringLiteral("Tx Rx Log"));
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->addWidget(log_, 1);
    logLayout->addLayout(logControls);

    // The page list and the sheet start where the log's frame begins its inside, below the
    // title; the logo ends where the frame ends.
    const int frameTop = logGroup->contentsMargins().top();
    auto* pages = new QGridLayout;
    pages->setContentsMargins(0, frameTop, 0, 0);
    pages->addWidget(pageList_, 0, 0, Qt::AlignTop);
    pages->addWidget(sheet_, 0, 1);
    pages->addWidget(new CLogoView(44, true), 1, 1, Qt::AlignLeft | Qt::AlignBottom);
    pages->setRowStretch(0, 1);
    pages->setColumnStretch(1, 1);

    auto* body = new QWidget;
    auto* layout = new QHBoxLayout(body);
    layout->addWidget(logGroup, 1);
    layout->addLayout(pages, 1);
    return body;
}

CQuorlinDlg::~CQuorlinDlg() {
    keeper_.reset();
    driver_.reset();
    log_->FinishNote();
    session_.Close();
}

void CQuorlinDlg::StartSession(const QString& folder, const CLogSettings& limits,
                               const QStringList& notes) {
    log_->SetLineLimit(limits.logLines);
    sessionFolder_ = folder;
    std::string error;
    if (session_.Open(folder.toStdString(), "quorlin", error)) {
        log_->SetSessionFile(QString::fromStdString(session_.Path()));
        // What the window logged while it was being built (the port opened, settings set
        // aside) comes first.
        session_.AppendLog(log_->CopyText().toUtf8().toStdString());
        PruneSessions(folder.toStdString(),
                      {limits.sessionDays, std::int64_t{limits.sessionMegabytes} * 1024 * 1024},
                      session_.Path(), std::time(nullptr));
    } else {
        sessionFailed_ = true;
        log_->Append(L"No session record: " + QString::fromStdString(error).toStdWString() +
                     L"\r\n");
    }
    for (const QString& note : notes) AppendLog(note.toStdWString() + L"\r\n");
}

// Every text the log receives goes to the session record as well. A record that fails (a full
// disk) is reported once in the log, which goes on without it.
void CQuorlinDlg::RecordLog(const QString& text) {
    session_.AppendLog(text.toUtf8().toStdString());
    CheckSession();
}

void CQuorlinDlg::CheckSession() {
    if (sessionFailed_ || session_.Error().empty()) return;
    sessionFailed_ = true;
    log_->SetSessionFile({});
    log_->Append(L"Session record stopped: " +
                 QString::fromStdString(session_.Error()).toStdWString() + L"\r\n");
}

QString CQuorlinDlg::PortInUse() const {
    return runPort_.isEmpty() ? settings_.comPort : runPort_;
}

void CQuorlinDlg::OpenPort() {
    device_.Reset();
    status_->ShowDevice(DeviceStateText(device_), false);
    keeper_->Open(PortInUse(), settings_.comBaud);
}

void CQuorlinDlg::OnPortStateChanged() {
    const QString text = PortStateText(*keeper_);
    status_->ShowPort(text, PortInTrouble(keeper_->State()));
    const QString run =
        keeper_->State() == EPortState::Lost ? RunOnLostPortText(Engine().BusyMode()) : QString();
    LogLine(run.isEmpty() ? text : text + QStringLiteral("; ") + run);
}

void CQuorlinDlg::DeviceAnswered(bool answered) {
    if (!device_.Answered(answered, QTime::currentTime())) return;
    const bool quiet = device_.State() == CDeviceWatch::EState::NotAnswering;
    status_->ShowDevice(DeviceStateText(device_), quiet);
    // The first answer is no news; a device that falls silent, or speaks again, is.
    if (device_.State() != CDeviceWatch::EState::Answering) LogLine(DeviceLogLine(device_));
}

void CQuorlinDlg::ShowEncryptionCode(int code) {
    sheet_->ShowEncryptionCode(code);
    ShowCode();
}

void CQuorlinDlg::ShowCode() {
    status_->ShowCode(CodeText(Encrypt(), JoinCode(Engine().ActiveCode())));
}

void CQuorlinDlg::LogLine(const QString& line) {
    AppendLog((line + QStringLiteral("\r\n")).toStdWString());
}

void CQuorlinDlg::SetTabOrder() {
    // The log, its two forms and "Clear", then the page list and the page shown (each page
    // orders its own controls by their place).
    setTabOrder(log_, plane_);
    setTabOrder(plane_, translate_);
    setTabOrder(translate_, clear_);
    setTabOrder(clear_, pageList_);
    QWidget* last = pageList_;
    for (int page = 0; page < CPropSheet::kPageCount; ++page) {
        for (QWidget* control : sheet_->PageAt(static_cast<CPropSheet::Page>(page)).FocusOrder()) {
            setTabOrder(last, control);
            last = control;
        }
    }
}

QAction* CQuorlinDlg::AddCommand(QMenu* menu, const char* text, int command,
                                 void (CQuorlinDlg::*handler)(), const QKeySequence& shortcut) {
    QAction* action = menu->addAction(QString::fromLatin1(text));
    action->setData(command);
    action->setObjectName(QStringLiteral("cmd%1").arg(command));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, handler);
    return action;
}

void CQuorlinDlg::BuildMenu(QMenuBar* bar) {
    options_ = bar->addMenu(QStringLiteral("&Options"));
    QMenu* display = options_->addMenu(QStringLiteral("&Display"));
    AddCommand(display, "&Clear", kCmdClear, &CQuorlinDlg::OnClear,
               QKeySequence(Qt::CTRL | Qt::Key_L));
    // Ctrl+C stays the log's own copy of what is selected in it.
    AddCommand(display, "C&opy", kCmdCopy, &CQuorlinDlg::OnCopy,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    AddCommand(display, "&Font Size", kCmdFontSize, &CQuorlinDlg::OnFontSize);
    AddCommand(display, "&Save Log...", kCmdSaveLog, &CQuorlinDlg::OnSaveLog);
    AddCommand(display, "Open S&essions Folder", kCmdOpenSessions, &CQuorlinDlg::OnOpenSessions);
    options_->addSeparator();
    AddCommand(options_, "&Setup", kCmdSetup, &CQuorlinDlg::OnSetup);
    QMenu* engineering = options_->addMenu(QStringLiteral("&Engineering"));
    AddCommand(engineering, "Clear &ToolTips", kCmdClearToolTips, &CQuorlinDlg::OnClearToolTips);
    AddMonitorCommand(engineering, *this, settings_);
    AddCommand(engineering, "&Find Device...", kCmdFindDevice, &CQuorlinDlg::OnFindDevice);
    options_->addSeparator();
    AddCommand(options_, "Debu&g Last", kCmdDebugLast, &CQuorlinDlg::OnDebugLast,
               QKeySequence(Qt::CTRL | Qt::Key_D));
    AddCommand(options_, "&Buffer Last", kCmdBufferLast, &CQuorlinDlg::OnBufferLast);
    options_->addSeparator();
    AddCommand(options_, "E&xit", kCmdExit, &CQuorlinDlg::OnExit);
    about_ = bar->addMenu(QStringLiteral("&About"));
    AddCommand(about_, "&About", kCmdAbout, &CQuorlinDlg::OnAbout);
}

QAction* CQuorlinDlg::Action(int command) const {
    return findChild<QAction*>(QStringLiteral("cmd%1").arg(command));
}

void CQuorlinDlg::OnClear() {
    log_->Clear();
}

// What the box holds, with "\n" line ends (other programs on this system expect plain line
// feeds). When older lines have left the box, its first line says so and where the whole
// session is ("Save Log..." saves all of it).
void CQuorlinDlg::OnCopy() {
    QApplication::clipboard()->setText(log_->CopyText());
}

// The whole session as recorded, times included, "\n" line ends; without a record, what the box
// holds.
void CQuorlinDlg::OnSaveLog() {
    QFileDialog dialog(this, QStringLiteral("Save Log"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QString recorded = QString::fromStdString(session_.Path());
    dialog.selectFile(recorded.isEmpty() ? QStringLiteral("quorlin-log.txt")
                                         : QFileInfo(recorded).fileName());
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString target = dialog.selectedFiles().front();
    if (!recorded.isEmpty() &&
        QFileInfo(target).absoluteFilePath() == QFileInfo(recorded).absoluteFilePath()) {
        ShowMessage(this, QStringLiteral("That file is the session record itself."));
        return;
    }
    QSaveFile out(target);
    bool ok = out.open(QIODevice::WriteOnly);
    if (ok && session_.IsOpen()) {
        QFile in(recorded);
        ok = in.open(QIODevice::ReadOnly);
        while (ok && !in.atEnd()) ok = out.write(in.read(1 << 20)) >= 0;
    } else if (ok) {
        ok = out.write(log_->CopyText().toUtf8()) >= 0;
    }
    if (!(ok && out.commit())) {
        ShowMessage(this,
                    QStringLiteral("Cannot save the log to %1: %2").arg(target, out.errorString()));
    }
}

void CQuorlinDlg::OnOpenSessions() {
    if (sessionFolder_.isEmpty() || !QDir().mkpath(sessionFolder_) ||
        !QDesktopServices::openUrl(QUrl::fromLocalFile(sessionFolder_))) {
        ShowMessage(this, QStringLiteral("Cannot open the sessions folder %1").arg(sessionFolder_));
    }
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
    if (EditComSettings(this, values, extraPorts_)) {
        if (values.port != PortInUse()) {
            settings_.comPort = values.port;
            runPort_.clear();
        }
        settings_.comBaud = values.baud;
        settings_.destination = values.destination;
        settings_.comTimeout = values.timeout;
        settings_.encrypt = values.encrypt;
        settings_.echo = values.echo;
        OpenPort();
        ShowCode();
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
    // The search has the port to itself meanwhile; nothing tries to reopen it.
    keeper_->Close();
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
    if (text.empty()) return;
    log_->Append(text);
    RecordLog(QString::fromStdWString(text));
}

LogForm CQuorlinDlg::GetLogForm() {
    return plane_->isChecked() ? LogForm::Plane : LogForm::Translate;
}

void CQuorlinDlg::SetMenusEnabled(bool enabled) {
    options_->menuAction()->setEnabled(enabled);
    about_->menuAction()->setEnabled(enabled);
    // A greyed menu's shortcuts are out of use too.
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().isValid()) action->setEnabled(enabled);
    }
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

void CQuorlinDlg::reject() {
    // Escape and the close box (which comes here too) would end the run and drop what is
    // queued, a dispense half paid out among it: while a run is in progress they are out of
    // use, like the greyed menus.
    if (!closeAllowed_) {
        status_->ShowNotice(QStringLiteral("Abort the run first"));
        return;
    }
    QDialog::reject();
}

}  // namespace quorlin
