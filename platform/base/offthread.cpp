#include "platform/base/offthread.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

namespace platform::ui {

namespace {

// A copy of the process made by fork() shares its parent's event dispatcher, down to the
// descriptor that wakes an event loop: a loop in the copy takes the parent's wake-ups (and the
// parent the copy's), so either may wait for a wake-up the other took. Work there runs in place.
std::atomic<bool> forkedCopy{false};
[[maybe_unused]] const int noteForks =
    ::pthread_atfork(nullptr, nullptr, [] { forkedCopy.store(true); });

}  // namespace

bool IsWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void RunOffWindowThread(const std::function<void()>& work) {
    if (!QCoreApplication::instance() || !IsWindowThread() || forkedCopy.load()) {
        work();
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued to the loop: delivered once it runs, or dropped with it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void OnWindowThread(const std::function<void()>& f) {
    if (IsWindowThread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), f, Qt::BlockingQueuedConnection);
}

}  // namespace platform::ui
