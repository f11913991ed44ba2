#include "transaction/window/quorlin_app.h"

#include <QSettings>
#include <string>

#include "pty_simulator.h"
#include "transaction/window/quorlin_dlg.h"

namespace quorlin {

// The simulated device on its pseudo-terminal, for the length of one run.
class CSimulatorRun {
  public:
    explicit CSimulatorRun(const SSimConfig& config) : simulator_(config) {}
    ~CSimulatorRun() { simulator_.Stop(); }
    bool Start(std::string& error) { return simulator_.Start(error); }
    QString PortPath() const { return QString::fromStdString(simulator_.PortPath()); }

  private:
    CPtySimulator simulator_;
};

CQuorlinApp::CQuorlinApp(CStartOptions options) : options_(std::move(options)) {}

CQuorlinApp::~CQuorlinApp() {
    window_.reset();
    simulator_.reset();
}

bool CQuorlinApp::Start() {
    settings_ = CComSettings::Load();
    QString runPort = options_.port;
    if (options_.simulator) {
        // The device answers as the saved settings expect: at the destination address, with
        // the encryption layer on or off.
        SSimConfig config;
        config.addresses = {static_cast<unsigned>(settings_.destination) & 0xFF};
        config.encrypt = settings_.encrypt != 0;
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
    window_ = std::make_unique<CQuorlinDlg>(settings_, runPort);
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
