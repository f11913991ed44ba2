#include "link/net_opening.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "link/net_link.h"
#include "link/worker_thread.h"

namespace quorlin {

// What the owner and the attempt's thread share; whichever lets go last frees it.
struct CNetOpening::SShared {
    SShared() : cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~SShared() {
        if (cancelFd >= 0) ::close(cancelFd);
    }
    SShared(const SShared&) = delete;
    SShared& operator=(const SShared&) = delete;

    const int cancelFd;  // readable once the attempt is given up: every wait of the open ends
    std::mutex mutex;    // guards what follows
    bool abandoned = false;
    Done done;
    std::unique_ptr<CNetLink> link;
    CPortError error;
};

CNetOpening::CNetOpening(const std::string& name, unsigned baud, Done done)
    : shared_(std::make_shared<SShared>()) {
    shared_->done = std::move(done);
    const auto run = [shared = shared_, name, baud] {
        auto link = std::make_unique<CNetLink>();
        const CPortError error = link->Open(name, baud, shared->cancelFd);
        std::lock_guard lock(shared->mutex);
        if (shared->abandoned) return;  // the link closes as it goes
        if (error) {
            shared->error = error;
        } else {
            shared->link = std::move(link);
        }
        // Under the lock, so that Abandon cannot return while it runs.
        if (shared->done) shared->done();
    };
    try {
        if (shared_->cancelFd < 0) throw std::system_error(errno, std::generic_category());
        // Detached: the owner never waits for the network, not even at its own end.
        StartWorker(run).detach();
    } catch (const std::system_error& e) {
        shared_->error = MakePortError(EPortFault::System, e.code().value(), name);
        if (shared_->done) shared_->done();
    }
}

void CNetOpening::Abandon() {
    if (!shared_) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->abandoned = true;
        shared_->done = nullptr;
        shared_->link.reset();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(shared_->cancelFd, &one, sizeof one);
    shared_.reset();
}

std::unique_ptr<CNetLink> CNetOpening::Take(CPortError& error) {
    if (!shared_) return nullptr;
    std::lock_guard lock(shared_->mutex);
    error = shared_->error;
    return std::move(shared_->link);
}

}  // namespace quorlin
