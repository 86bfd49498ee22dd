#pragma once
// Calls from the worker thread to the user-interface thread, run there in the order they were
// posted. The hand-over goes through a queue of our own under a std::mutex, with only a bare
// wake-up through Qt's event loop, rather than through a blocking queued connection: so a call
// and the data it touches are visibly handed over (ThreadSanitizer sees the same order the
// program relies on), and a call is never lost when the window is slow to serve it.
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kelvo::transfer {

class UiMailbox final : public QObject {
    Q_OBJECT
public:
    // Lives on the thread that creates it: the user-interface thread.
    UiMailbox() = default;

    // Queues `call` for the user-interface thread and returns at once.
    void post(std::function<void()> call);
    // Queues `call` and waits until the user-interface thread has run it. Never call it from
    // that thread itself.
    void postAndWait(std::function<void()> call);

private slots:
    void drain();

private:
    std::mutex mutex_;
    std::condition_variable ran_;
    std::deque<std::function<void()>> calls_;
};

} // namespace kelvo::transfer
