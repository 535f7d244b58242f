// Long network work off the window's thread: the work runs on a worker
// thread with connections of its own while the window keeps painting, with
// the busy cursor and the user's input held back until it ends.
#pragma once
#include <functional>

namespace zira {

// Runs `work` on a new thread and returns when it has finished; the caller's
// event loop keeps running meanwhile. `work` must not touch widgets or the
// window's datasets, and must not throw.
void RunInBackground(const std::function<void()> &work);

} // namespace zira
