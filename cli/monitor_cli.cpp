#include "monitor_cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "cli_front.h"
#include "exit_status.h"
#include "link/utf8.h"
#include "monitor/bus_monitor.h"
#include "monitor/capture.h"
#include "monitor/listen_port.h"

namespace quorlin {
namespace {

const char kUsage[] =
    "Usage: quorlin-cli --monitor --port NAME [--baud RATE] [--encrypt 0|1] [--code NNNNNN]\n"
    "                   [--checksum crc16|sum8|auto] [--capture FILE] [--capture-pcap FILE]\n"
    "       quorlin-cli --replay FILE [--encrypt 0|1] [--code NNNNNN] [--checksum ...]\n"
    "\n"
    "Listens to a ccTalk bus that another host drives and prints one line per frame; never\n"
    "writes a byte to the port. Ctrl-C ends listening with a summary.\n"
    "\n"
    "  --port NAME          port to listen on (/dev/ttyUSB0, ttyUSB0, COM1 = /dev/ttyS0)\n"
    "  --baud RATE          line speed (default 9600)\n"
    "  --encrypt 0|1        the bus is enciphered (default 0)\n"
    "  --code NNNNNN        the encryption code in use when listening starts (default\n"
    "                       581736); acknowledged switches of the code are followed\n"
    "  --checksum crc16|sum8|auto\n"
    "                       the bus's checksum: the 16-bit CRC, the 8-bit sum, or (the\n"
    "                       default) decided from the first frames only one of them reads;\n"
    "                       a line says when it is decided, the summary which one it is\n"
    "  --capture FILE       also write what is heard as text, one frame a line\n"
    "  --capture-pcap FILE  also write what is heard as pcap (link type USER0, 147, each\n"
    "                       record led by a byte that gives its direction); Wireshark\n"
    "                       reads it with the dissector installed with Quorlin\n"
    "  --replay FILE        read a text capture and print what the monitor printed; the\n"
    "                       capture's encryption code counts unless --encrypt or --code\n"
    "                       is given; FILE must be a regular file (else exit status 2)\n"
    "\n"
    "A line: milliseconds since start, req, reply or skip, the bytes in hexadecimal\n"
    "(deciphered when they could be read), the header's name, the reading of a reply, and\n"
    "marks such as \"! checksum failed\" or \"! cannot be read under code NNNNNN\".\n";

int interruptPipe[2] = {-1, -1};

volatile std::sig_atomic_t endedBy = 0;  // the weightiest signal that came

void OnInterrupt(int signal) {
    endedBy = WeightierSignal(endedBy, signal);
    const char c = 1;
    (void)!write(interruptPipe[1], &c, 1);
}

int Failure(const std::string& why) {
    std::cerr << "quorlin-cli: " << why << "\n";
    return 2;
}

// Standard output's lines, gathered in one buffer used again and again and written out in one
// call: a busy bus costs a write per read of the port, not one per line, and no line a string
// of its own on the way.
class CLineOut {
  public:
    void Print(const std::wstring& line) {
        AppendUtf8(pending_, line);
        Ended();
    }
    void Print(const DecodedEvent& read) {
        AppendMonitorLine(pending_, read);
        Ended();
    }
    // Straight to the descriptor, past stdio's buffer (nothing else is written to standard
    // output meanwhile). A reader that has gone (a closed pipe) gets nothing more.
    void Flush() {
        std::fflush(stdout);
        std::size_t done = 0;
        while (done < pending_.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, pending_.data() + done, pending_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        pending_.clear();
    }

  private:
    void Ended() {
        pending_ += '\n';
        if (pending_.size() >= kFlushAt) Flush();
    }

    static constexpr std::size_t kFlushAt = 1 << 16;
    std::string pending_;
};

int Listen(const MonitorOptions& o) {
    MonitorSettings settings;
    settings.baud = o.baud;
    settings.encrypt = o.encrypt.value_or(false);
    settings.code = o.code.value_or(kStartCode);
    if (o.checksum) ReadChecksumWord(*o.checksum, settings.checksum);

    std::ofstream capture;
    if (!o.capture.empty()) {
        capture.open(o.capture, std::ios::trunc);
        if (!(capture << CaptureHeader(settings) << std::flush))
            return Failure("cannot write the capture " + o.capture);
    }
    std::ofstream pcapFile;
    std::unique_ptr<CPcapWriter> pcap;
    if (!o.pcap.empty()) {
        pcapFile.open(o.pcap, std::ios::trunc | std::ios::binary);
        if (pcapFile)
            pcap = std::make_unique<CPcapWriter>(pcapFile, std::chrono::system_clock::now());
        if (!pcapFile) return Failure("cannot write the capture " + o.pcap);
    }

    CListenPort port;
    std::string error;
    if (!port.Open(o.port, o.baud, error))
        return Failure("cannot open port " + o.port + ": " + error);

    // Ctrl-C reaches the loop through a pipe, never from inside the handler.
    if (pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Failure("cannot set up Ctrl-C handling");
    // A hang-up (the terminal closed) ends listening as Ctrl-C does, the port restored.
    for (int signal : kEndingSignals) std::signal(signal, OnInterrupt);

    CLineOut out;
    CBusMonitor monitor(settings, [&](const WireEvent& heard, const DecodedEvent& read) {
        if (capture.is_open()) capture << CaptureLine(heard);
        if (pcap) pcap->Write(heard.time, PcapPseudoHeaderOf(read, settings.encrypt), read.bytes);
        out.Print(read);
        if (!read.note.empty()) std::cerr << ToUtf8(read.note) << std::endl;
    });
    std::cerr << "Listening on " << o.port << " at " << o.baud << " baud (Ctrl-C ends)"
              << std::endl;
    // What one read or one pause produced goes out at once, in one write: a reader of the
    // output sees each line as soon as it is decided, and a busy bus costs a write per read,
    // not per line.
    auto flush = [&] {
        out.Flush();
        if (capture.is_open()) capture.flush();
    };
    const ListenSinks sinks{[&](const Bytes& bytes, MonitorTime at) {
                                monitor.Feed(bytes, at);
                                flush();
                            },
                            [&](MonitorTime now) {
                                monitor.Idle(now);
                                flush();
                            }};
    const bool lost =
        ListenUntilWoken(port, monitor.GapTime(), interruptPipe[0],
                         std::chrono::steady_clock::now(), sinks, error) == ListenEnd::Lost;
    for (const std::wstring& line : monitor.Finish()) out.Print(line);
    flush();

    int status = 0;
    if (lost) status = Failure("lost the port " + o.port + ": " + error);
    if (capture.is_open() && !capture) status = Failure("could not write all of " + o.capture);
    if (pcap && !pcapFile) status = Failure("could not write all of " + o.pcap);
    // Ctrl-C is the way listening ends; another signal's status is passed on.
    return status == 0 && endedBy != 0 && endedBy != SIGINT ? ExitStatusForSignal(endedBy)
                                                            : status;
}

int Replay(const MonitorOptions& o) {
    // A directory opens as a stream that reads nothing, which would pass for an empty capture.
    std::error_code error;
    if (!std::filesystem::is_regular_file(o.replay, error))
        return Failure("cannot read the capture " + o.replay + ": " +
                       (error ? error.message() : std::string("not a regular file")));
    std::ifstream in(o.replay);
    if (!in) return Failure("cannot read the capture " + o.replay);
    ReplayOverrides overrides{o.encrypt, o.code, std::nullopt};
    MonitorChecksum checksum = MonitorChecksum::Auto;
    if (o.checksum && ReadChecksumWord(*o.checksum, checksum)) overrides.checksum = checksum;
    CLineOut out;
    const ReplayOutcome outcome =
        ReplayCapture(in, overrides, [&out](const WireEvent&, const DecodedEvent& read) {
            out.Print(read);
            if (!read.note.empty()) {
                out.Flush();  // the note where it falls among the lines
                std::cerr << ToUtf8(read.note) << std::endl;
            }
        });
    out.Flush();
    if (!outcome.ok) return Failure(o.replay + ": " + outcome.error);
    for (const std::wstring& line : outcome.summary) out.Print(line);
    out.Flush();
    return 0;
}

}  // namespace

const char* MonitorUsage() {
    return kUsage;
}

std::string CheckMonitorOptions(const MonitorOptions& o) {
    if (o.monitor == !o.replay.empty()) return "give either --monitor or --replay FILE";
    if (o.monitor && o.port.empty()) return "--monitor needs --port NAME";
    if (o.monitor && o.code && !o.encrypt.value_or(false)) return "--code needs --encrypt 1";
    MonitorChecksum checksum;
    if (o.checksum && !ReadChecksumWord(*o.checksum, checksum))
        return "--checksum needs crc16, sum8 or auto";
    if (!o.replay.empty() && (!o.port.empty() || !o.capture.empty() || !o.pcap.empty()))
        return "--replay reads a capture: --port, --capture and --capture-pcap are for --monitor";
    return {};
}

int RunMonitor(const MonitorOptions& options) {
    return options.monitor ? Listen(options) : Replay(options);
}

}  // namespace quorlin
