// CQuorlinApp: start and end of the tool. It reads the settings from the profile (their
// defaults when missing), optionally starts the simulated device, runs the main window, and
// when the window has closed writes the settings back and takes everything down: the window
// (closing the port and joining its reader) before the simulator behind the port.
#pragma once

#include <QString>
#include <memory>

#include "qt/settings.h"

class QSettings;

namespace quorlin {

class CQuorlinDlg;
class CSimulatorRun;

struct CStartOptions {
    QString port;            // open this port for this run instead of the saved "ComPort"
    bool simulator = false;  // start the simulated device and open its port
    bool fast = false;       // the simulated device answers at once, without wire time
};

class CQuorlinApp {
  public:
    explicit CQuorlinApp(CStartOptions options = {});
    ~CQuorlinApp();
    CQuorlinApp(const CQuorlinApp&) = delete;
    CQuorlinApp& operator=(const CQuorlinApp&) = delete;

    // Reads the settings and shows the main window. False, with Error(), when the simulator
    // could not be started.
    bool Start();
    // Writes the settings back and destroys the window and the simulator.
    void Finish();
    // Start, the window's modal run, Finish. The process exit status.
    int Run();

    CQuorlinDlg* Window() const { return window_.get(); }
    CComSettings& Settings() { return settings_; }
    const QString& Error() const { return error_; }

  private:
    CStartOptions options_;
    CComSettings settings_;
    QString error_;
    std::unique_ptr<CSimulatorRun> simulator_;
    std::unique_ptr<CQuorlinDlg> window_;
};

}  // namespace quorlin
