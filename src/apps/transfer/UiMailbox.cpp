#include "UiMailbox.h"

#include <QMetaObject>

namespace kelvo::transfer {

void UiMailbox::post(std::function<void()> call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // The wake-up carries nothing: the call itself waits in the queue.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void UiMailbox::postAndWait(std::function<void()> call) {
    bool finished = false; // guarded by mutex_
    post([this, &call, &finished] {
        call();
        {
            std::lock_guard lock(mutex_);
            finished = true;
        }
        ran_.notify_all();
    });
    std::unique_lock lock(mutex_);
    ran_.wait(lock, [&] { return finished; });
}

void UiMailbox::drain() {
    // One wake-up may find several calls, or none when an earlier one took them all (a call
    // that opens a modal dialog serves the wake-ups behind it from the dialog's event loop).
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

} // namespace kelvo::transfer
