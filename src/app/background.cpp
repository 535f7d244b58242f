#include "app/background.h"

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <thread>

namespace zira {

void RunInBackground(const std::function<void()> &work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // A quit posted before the loop runs is processed by it; one that ends
    // an inner loop instead leaves `done` to decide.
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    QApplication::restoreOverrideCursor();
}

} // namespace zira
