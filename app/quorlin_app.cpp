#include "quorlin_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

#include "gui/quorlin_dlg.h"
#include "pty_simulator.h"

namespace quorlin {

// Standard input carries control lines when it is a terminal, or a pipe or FIFO that a script
// writes them into; nothing is read from a file or from /dev/null.
bool ControlsOnStandardInput() {
    struct stat info {};
    return ::isatty(STDIN_FILENO) || (::fstat(STDIN_FILENO, &info) == 0 && S_ISFIFO(info.st_mode));
}

// The simulated device on its pseudo-terminal, for the length of one run. Lines typed on the
// terminal that started the tool (or written into a pipe on its standard input) act on the
// device as quorlin-sim's control lines do ("credit 3", "escrow 2", "reply nak", ...), so bills
// can be inserted while the window polls.
class CSimulatorRun {
  public:
    explicit CSimulatorRun(const SSimConfig& config) : simulator_(config) {}
    ~CSimulatorRun() { simulator_.Stop(); }
    bool Start(std::string& error) {
        if (!simulator_.Start(error)) return false;
        if (ControlsOnStandardInput()) {
            controls_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(controls_.get(), &QSocketNotifier::activated,
                             [this] { ReadControls(); });
            std::printf(
                "Simulated device on %s: type control lines here (credit T, escrow T, "
                "event B, barcode TEXT, reply MODE, late MS, lose, damage, ignore MS, reset, "
                "jump N, add ADDRESS)\n",
                simulator_.PortPath().c_str());
            std::fflush(stdout);
        }
        return true;
    }
    QString PortPath() const { return QString::fromStdString(simulator_.PortPath()); }

  private:
    void ReadControls() {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {  // end of input: the window goes on, without controls
            controls_->setEnabled(false);
            return;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            const SControlResult result = simulator_.Control(pending_.substr(0, end));
            pending_.erase(0, end + 1);
            if (result.message.empty() || result.status == EControlStatus::Quit) continue;
            std::fprintf(result.status == EControlStatus::Refused ? stderr : stdout, "%s\n",
                         result.message.c_str());
        }
        if (pending_.size() > 4096) pending_.clear();  // no line end in sight: not a control line
        std::fflush(stdout);
    }

    CPtySimulator simulator_;
    std::unique_ptr<QSocketNotifier> controls_;
    std::string pending_;
};

CQuorlinApp::CQuorlinApp(CStartOptions options) : options_(std::move(options)) {}

CQuorlinApp::~CQuorlinApp() {
    window_.reset();
    simulator_.reset();
}

bool CQuorlinApp::Start() {
    QStringList notes;
    settings_ = CComSettings::Load(&notes);
    QString runPort = options_.port;
    if (options_.simulator) {
        // The device answers as the saved settings expect: at the destination address, with
        // the encryption layer on or off, behind an interface with or without echo.
        SSimConfig config;
        config.addresses = {static_cast<unsigned>(settings_.destination) & 0xFF};
        config.encrypt = settings_.encrypt != 0;
        config.echo = settings_.echo != 0;
        config.fast = options_.fast;
        simulator_ = std::make_unique<CSimulatorRun>(config);
        std::string reason;
        if (!simulator_->Start(reason)) {
            error_ = QStringLiteral("Cannot start the simulated device: %1")
                         .arg(QString::fromStdString(reason));
            simulator_.reset();
            return false;
        }
        runPort = simulator_->PortPath();
    }
    window_ = std::make_unique<CQuorlinDlg>(settings_, runPort, notes);
    // Setup lists the simulated device's port too, so that it can be picked again after
    // another port was tried.
    if (simulator_) window_->SetExtraPorts({{runPort, QStringLiteral("simulated device")}});
    QStringList logNotes;
    const CLogSettings limits = CLogSettings::Load(&logNotes);
    window_->StartSession(QString::fromStdString(quorlin::SessionFolder()), limits, logNotes);
    window_->show();
    return true;
}

void CQuorlinApp::Finish() {
    settings_.Save();
    window_.reset();
    simulator_.reset();
}

int CQuorlinApp::Run() {
    if (!Start()) return 1;
    window_->exec();
    Finish();
    return 0;
}

}  // namespace quorlin
