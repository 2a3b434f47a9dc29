#pragma once

// Work shared with the threads of a pool the host hands in: the one place
// where the library's work runs on other threads. Internal to the library:
// not installed, nothing exported.

#include <functional>

class QThreadPool;

namespace spatialindexpro::detail {

// Runs work(worker) on the calling thread as worker 0 and on up to helpers
// threads of pool as workers 1, 2, ..., each at most once: a helper runs
// only on a thread the pool has free now (QThreadPool::tryStart), so work
// must claim what it does from a counter it shares with the others and end
// when nothing is left; the calling thread then does what no helper
// claimed. Returns when every worker that started has ended, never waiting
// for one that did not start (a pool may accept a task and never run it
// when its thread cannot start). A helper that starts after that does
// nothing. The first exception a worker let out comes out then. A null pool
// or no helpers: work(0) alone. MAY THROW std::bad_alloc (the shared state),
// and what work throws.
void runWithPool(QThreadPool* pool, unsigned helpers, const std::function<void(unsigned)>& work);

} // namespace spatialindexpro::detail
