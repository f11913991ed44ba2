#include "gui/quorlin_dlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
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
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QScrollBar>
#include <QTime>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "finder/find_report.h"
#include "gui/about_dialog.h"
#include "gui/comset.h"
#include "gui/control_id.h"
#include "gui/debug_dialog.h"
#include "gui/find_dialog.h"
#include "gui/guidance.h"
#include "gui/input_dialog.h"
#include "gui/last_session.h"
#include "gui/link_status_bar.h"
#include "gui/log_box.h"
#include "gui/logo.h"
#include "gui/mistatus.h"
#include "gui/monitor_dialog.h"
#include "gui/page_list.h"
#include "gui/prompter.h"
#include "gui/run_title.h"
#include "gui/screen_fit.h"
#include "transaction/code_line.h"
#include "transaction/live_modes.h"
#include "transaction/dissector.h"
#include "transaction/operator_input.h"

namespace quorlin {
namespace {

QString SixDigits(int code) {
    return QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0'));
}

QString StopTitle(int stopCode) {
    return stopCode == kCodeEmergencyStop ? QStringLiteral("Emergency Stop")
                                          : QStringLiteral("Abort");
}

}  // namespace

CQuorlinDlg::CQuorlinDlg(CComSettings& settings, QString runPort, const QStringList& notes,
                         QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      runPort_(std::move(runPort)),
      log_(WithControlId(new CLogBox, 1003)),
      note_(new CNoteField),
      plane_(WithControlId(new QRadioButton(QStringLiteral("&Plane")), 1000)),
      translate_(WithControlId(new QRadioButton(QStringLiteral("&Translate")), 1001)),
      clear_(WithControlId(new QPushButton(QStringLiteral("&Clear")), 1005)),
      sheet_(new CPropSheet(*this)),
      pageList_(new CPageList(*sheet_)),
      status_(new CLinkStatusBar),
      stop_(new QPushButton) {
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
    stop_->setObjectName(QStringLiteral("stopRun"));
    stop_->setAutoDefault(false);
    stop_->hide();
    connect(stop_, &QPushButton::clicked, this, &CQuorlinDlg::OnStop);
    status_->addPermanentWidget(stop_);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    SetTabOrder();
    // The size the controls ask for, but never more than the screen holds with the window's
    // frame: the layout keeps the window from getting smaller than its minimum.
    FitToScreen(*this);

    for (const QString& note : notes) LogLine(note);
    driver_ = std::make_unique<CEngineDriver>(*this);
    keeper_ = std::make_unique<CPortKeeper>(*driver_);
    connect(keeper_.get(), &CPortKeeper::StateChanged, this, &CQuorlinDlg::OnPortStateChanged);
    OpenPort();
    Engine().SetActiveCode(kStartCode);
    ShowCode();
}

QWidget* CQuorlinDlg::BuildBody() {
    translate_->setChecked(true);
    // Enter must not press "Clear" from a radio button.
    clear_->setAutoDefault(false);
    connect(clear_, &QPushButton::clicked, this, &CQuorlinDlg::OnClear);
    connect(note_, &CNoteField::NoteEntered, this, [this](const QString& line) {
        // A logged line still open is ended first, in the record as in the box: the note
        // stands on a line of its own and the text that would have continued that line
        // follows the note.
        if (!log_->document()->lastBlock().text().isEmpty()) AppendLog(L"\r\n");
        log_->AppendNote(line);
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
    auto* noteRow = new QHBoxLayout;
    auto* noteLabel = new QLabel(QStringLiteral("N&ote:"));
    noteLabel->setBuddy(note_);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(note_, 1);
    logLayout->addLayout(noteRow);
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
    // The pages keep the width they ask for; the log takes every bit the window has besides.
    layout->addWidget(logGroup, 1);
    layout->addLayout(pages, 0);
    return body;
}

CQuorlinDlg::~CQuorlinDlg() {
    keeper_.reset();
    driver_.reset();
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
        status_->ShowSessionTrouble(QStringLiteral("No session record: ") +
                                    QString::fromStdString(error));
    }
    for (const QString& note : notes) AppendLog(note.toStdWString() + L"\r\n");
    TellLastSessionCode();
}

// A device left on another code by an earlier session does not answer this one until that code
// is entered again; the operator is told which and how, before the first "All comms is dead".
void CQuorlinDlg::TellLastSessionCode() {
    const std::optional<SLastCode> last =
        LastSessionCode(sessionFolder_, QString::fromStdString(session_.Path()));
    if (!last || last->code == code_) return;
    LogLine(QStringLiteral("An earlier session (%1) left the device on encryption code %2; this "
                           "one starts on %3. If the device does not answer, type %2 on the "
                           "Encryption page and press \"Enter  encryption code\".")
                .arg(QFileInfo(last->record).fileName(), SixDigits(last->code),
                     SixDigits(code_)));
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
    status_->ShowSessionTrouble(QStringLiteral("Session record stopped: ") +
                                QString::fromStdString(session_.Error()));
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

void CQuorlinDlg::TellPagesBusyMode(EBusyMode mode) {
    // Taken before the pages grey the button that started the run (the focus leaves it then).
    QWidget* focus = focusWidget();
    sheet_->TellPagesBusyMode(mode);
    const SRunControls* run = RunControls(mode);
    if (run == nullptr) {
        const bool hadFocus = focusWidget() == stop_;
        stop_->hide();
        if (hadFocus && runStarter_ && runStarter_->isEnabled() && runStarter_->isVisible())
            runStarter_->setFocus();
        return;
    }
    // The page's own stop control may be on another page than the one shown: this one is
    // always in view, and takes the focus, so that the next key press cannot start anything
    // else (Space on a logged line, Enter on another button).
    if (focus != stop_) runStarter_ = focus;
    stop_->setText(QStringLiteral("%1 %2").arg(StopTitle(run->stop), RunTitle(mode)));
    stop_->setToolTip(
        QStringLiteral("Stops %1, whichever page is shown (as the page's own %2 does)")
            .arg(RunTitle(mode), StopTitle(run->stop)));
    stop_->show();
    stop_->setFocus();
}

// The page's own stop control does the work, with whatever it reads from its page (the
// Emergency Stop's mode).
void CQuorlinDlg::OnStop() {
    const EBusyMode mode = Engine().BusyMode();
    const SRunControls* run = RunControls(mode);
    if (run == nullptr) return;
    for (int page = 0; page < CPropSheet::kPageCount; ++page) {
        if (QAbstractButton* button =
                sheet_->PageAt(static_cast<CPropSheet::Page>(page)).ButtonFor(run->stop, mode)) {
            button->click();
            return;
        }
    }
}

void CQuorlinDlg::DeviceAnswered(ELinkOutcome outcome) {
    // A device that refuses is there; only silence and damage count toward the guidance.
    const bool heard = outcome == ELinkOutcome::Good || outcome == ELinkOutcome::Nak ||
                       outcome == ELinkOutcome::Busy;
    silent_ = heard ? 0 : silent_ + 1;
    if (device_.Answered(outcome, QTime::currentTime())) {
        status_->ShowDevice(DeviceStateText(device_), device_.InTrouble());
        // The first answer is no news; a device that falls silent, refuses, or speaks again,
        // is.
        if (device_.State() != CDeviceWatch::EState::Answering) LogLine(DeviceLogLine(device_));
    }
    // A device that stays silent gets one line on where to look, until it answers again.
    if (silent_ == kSilentBeforeGuidance) {
        LogLine(SilenceGuidance(Engine().EchoBuffer(), Engine().ReplyBuffer(), Encrypt(),
                                PortInUse(), settings_.destination));
    }
}

// The device took its new address, but the requests still go where the setting says: asked at
// once, the operator can follow it before the next command fails at the old one. Asked once
// the engine's call has returned, like every question to the operator.
void CQuorlinDlg::AddressChanged(int address) {
    QTimer::singleShot(0, this, [this, address] {
        const int old = settings_.destination & 0xFF;
        if (address == old) return;
        if (!AskYesNo(this, QStringLiteral("The device now answers at address %1. Send the next "
                                           "commands there (the destination address, now %2)?")
                                .arg(address)
                                .arg(old)))
            return;
        settings_.destination = address;
        LogLine(QStringLiteral("Destination address: %1 (was %2)").arg(address).arg(old));
    });
}

void CQuorlinDlg::ShowEncryptionCode(int code) {
    sheet_->ShowEncryptionCode(code);
    ShowCode();
}

void CQuorlinDlg::CodeChanged(int code) {
    code_ = code;
    LogLine(QString::fromStdWString(CodeLine(code)));
    ShowCode();
}

void CQuorlinDlg::ShowCode() {
    status_->ShowCode(CodeText(Encrypt(), code_));
}

void CQuorlinDlg::LogLine(const QString& line) {
    AppendLog((line + QStringLiteral("\r\n")).toStdWString());
}

void CQuorlinDlg::SetTabOrder() {
    // The log, its two forms and "Clear", then the page list and the page shown (each page
    // orders its own controls by their place).
    setTabOrder(log_, note_);
    setTabOrder(note_, plane_);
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

QMenu* CQuorlinDlg::AddMenu(QMenuBar* bar, const char* title) {
    QMenu* menu = bar->addMenu(QString::fromLatin1(title));
    menus_ << menu;
    return menu;
}

// Menus by what they act on, as desktop programs have them; "..." marks an item that opens a
// dialog before it does anything.
void CQuorlinDlg::BuildMenu(QMenuBar* bar) {
    QMenu* file = AddMenu(bar, "&File");
    AddCommand(file, "&Save Log...", kCmdSaveLog, &CQuorlinDlg::OnSaveLog, QKeySequence::Save);
    AddCommand(file, "Open S&essions Folder", kCmdOpenSessions, &CQuorlinDlg::OnOpenSessions);
    file->addSeparator();
    AddCommand(file, "&Quit", kCmdExit, &CQuorlinDlg::OnExit, QKeySequence(Qt::CTRL | Qt::Key_Q))
        ->setMenuRole(QAction::QuitRole);

    QMenu* edit = AddMenu(bar, "&Edit");
    // Ctrl+C stays the log's own copy of what is selected in it.
    AddCommand(edit, "&Copy Log", kCmdCopy, &CQuorlinDlg::OnCopy,
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    AddCommand(edit, "C&lear Log", kCmdClear, &CQuorlinDlg::OnClear,
               QKeySequence(Qt::CTRL | Qt::Key_L));

    QMenu* device = AddMenu(bar, "&Device");
    AddCommand(device, "&Setup...", kCmdSetup, &CQuorlinDlg::OnSetup);
    AddCommand(device, "&Find Device...", kCmdFindDevice, &CQuorlinDlg::OnFindDevice);
    AddMonitorCommand(device, *this, settings_);
    device->addSeparator();
    AddCommand(device, "Debu&g Last...", kCmdDebugLast, &CQuorlinDlg::OnDebugLast,
               QKeySequence(Qt::CTRL | Qt::Key_D));
    AddCommand(device, "&Buffer Last", kCmdBufferLast, &CQuorlinDlg::OnBufferLast);

    QMenu* view = AddMenu(bar, "&View");
    // The log's form, the same choice as its two radio buttons.
    auto* forms = new QActionGroup(this);
    for (QRadioButton* radio : {plane_, translate_}) {
        QAction* form = view->addAction(QStringLiteral("%1 Log").arg(radio->text()));
        form->setCheckable(true);
        form->setChecked(radio->isChecked());
        forms->addAction(form);
        connect(form, &QAction::triggered, radio, [radio] { radio->setChecked(true); });
        connect(radio, &QRadioButton::toggled, form, &QAction::setChecked);
    }
    view->addSeparator();
    AddCommand(view, "&Font Size...", kCmdFontSize, &CQuorlinDlg::OnFontSize);
    QAction* tips = AddCommand(view, "ToolTip&s", kCmdClearToolTips, &CQuorlinDlg::OnClearToolTips);
    tips->setCheckable(true);
    tips->setChecked(true);

    QMenu* help = AddMenu(bar, "&Help");
    AddCommand(help, "&About Quorlin...", kCmdAbout, &CQuorlinDlg::OnAbout)
        ->setMenuRole(QAction::AboutRole);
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
    // The desktop's own file dialog, in the documents folder: the session record itself lives
    // in a state folder nobody browses to.
    QFileDialog dialog(this, QStringLiteral("Save Log"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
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
    if (!AskText(this, QStringLiteral("Enter font size"), text)) return;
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
    sheet_->SetToolTipsOn(Action(kCmdClearToolTips)->isChecked());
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
    // What was found stays in the log and the session record, as the command line prints it.
    const SFindReport& report = dialog.Report();
    if (!report.lines.empty() || !report.devices.empty()) {
        LogLine(QStringLiteral("Find Device on %1:").arg(PortInUse()));
        QString table = QString::fromStdString(FormatFindTable(report));
        if (!table.endsWith(QLatin1Char('\n'))) table += QLatin1Char('\n');
        AppendLog(table.replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdWString());
        LogLine(QStringLiteral("Advice: ") + QString::fromStdString(FindAdvice(report, find)));
    }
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
    for (QMenu* menu : menus_) menu->menuAction()->setEnabled(enabled);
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
        const SRunControls* run = RunControls(Engine().BusyMode());
        status_->ShowNotice(run == nullptr ? QStringLiteral("Abort the run first")
                                           : QStringLiteral("%1 is running: press \"%2\" first")
                                                 .arg(RunTitle(Engine().BusyMode()),
                                                      stop_->text()));
        return;
    }
    // The code is not kept between runs: a device left on another one answers the next run
    // only once that code is entered again.
    if (code_ != kStartCode &&
        !AskYesNo(this, QStringLiteral("The device now uses encryption code %1; Quorlin starts "
                                       "on %2 each time. The code is in the log and the session "
                                       "record: next time, type it on the Encryption page and "
                                       "press \"Enter  encryption code\".\n\nClose Quorlin?")
                            .arg(SixDigits(code_), SixDigits(kStartCode)))) {
        return;
    }
    QDialog::reject();
}

}  // namespace quorlin
