#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace quorlin {

// Starts a worker thread that never takes the process's signals. A signal goes to any thread
// that does not hold it back; one taken by a reader blocked on a quiet port (or deferred there
// by a sanitizer until the reader's next call) would reach the main loop only when that reader
// wakes, so Ctrl-C could wait out a whole search. The worker inherits the mask in force while
// it is created; the caller's own mask is restored before this returns.
template <class... Args>
std::thread StartWorker(Args&&... args) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    struct SRestore {
        const sigset_t& mask;
        ~SRestore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::forward<Args>(args)...);
}

}  // namespace quorlin
