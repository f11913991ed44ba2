// Events posted from another thread (the port's reader) to an object of the event loop's thread.
// Qt hands the event over under a lock of its own (a futex, not a pthread mutex), which
// ThreadSanitizer cannot see: without a word, the event's construction on the reader thread
// and its reading in customEvent would look like a data race. PostFromThread and
// TakePostedEvent say that the hand-off orders the two; in other builds they are a plain
// postEvent and nothing.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define QUORLIN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORLIN_THREAD_SANITIZER 1
#endif
#endif

#ifdef QUORLIN_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace quorlin {

inline void PostFromThread(QObject* receiver, QEvent* event) {
#ifdef QUORLIN_THREAD_SANITIZER
    __tsan_release(event);
#endif
    QCoreApplication::postEvent(receiver, event);
}

// First thing in customEvent, before the event is read.
inline void TakePostedEvent([[maybe_unused]] QEvent* event) {
#ifdef QUORLIN_THREAD_SANITIZER
    __tsan_acquire(event);
#endif
}

}  // namespace quorlin
