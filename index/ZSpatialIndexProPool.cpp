#include "index/ZSpatialIndexProPool.h"

#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace spatialindexpro::detail {

namespace {

// What the call shares with its helpers. Held by every helper task too, so
// that a task the pool runs late, after the call has returned, finds it
// closed and does nothing.
struct Crew {
    std::mutex mutex;
    std::condition_variable idle;
    const std::function<void(unsigned)>* work = nullptr; // null once closed
    unsigned nextWorker = 1;
    unsigned active = 0;
    std::exception_ptr failure;

    void fail(std::exception_ptr e) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
            failure = std::move(e);
    }
};

void runHelper(Crew* crew) {
    const std::function<void(unsigned)>* work;
    unsigned worker;
    {
        std::lock_guard<std::mutex> lock(crew->mutex);
        if (crew->work == nullptr)
            return;
        work = crew->work;
        worker = crew->nextWorker++;
        ++crew->active;
    }
    try {
        (*work)(worker);
    } catch (...) {
        crew->fail(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(crew->mutex);
    if (--crew->active == 0)
        crew->idle.notify_all();
}

// A helper's task. The pool hands it to its thread through Qt's own queue;
// the crew is published through an atomic as well, so that the hand-over is
// one that tools such as ThreadSanitizer see. Deleted by the pool once run.
class HelperTask final : public QRunnable {
public:
    explicit HelperTask(std::shared_ptr<Crew> crew) : owner(std::move(crew)) {
        published.store(owner.get(), std::memory_order_release);
    }
    void run() override { runHelper(published.load(std::memory_order_acquire)); }

private:
    std::shared_ptr<Crew> owner;
    std::atomic<Crew*> published{nullptr};
};

} // namespace

void runWithPool(QThreadPool* pool, unsigned helpers, const std::function<void(unsigned)>& work) {
    if (pool == nullptr || helpers == 0) {
        work(0);
        return;
    }
    const std::shared_ptr<Crew> crew = std::make_shared<Crew>(); // MAY THROW
    crew->work = &work;
    // A helper that cannot be had (no free thread, no memory for its task)
    // leaves its share to the calling thread.
    for (unsigned h = 0; h < helpers; ++h) {
        std::unique_ptr<QRunnable> task;
        try {
            task = std::make_unique<HelperTask>(crew); // MAY THROW
            if (!pool->tryStart(task.get()))           // MAY THROW
                break;
        } catch (const std::bad_alloc&) {
            break;
        }
        static_cast<void>(task.release()); // the pool deletes it once run
    }
    try {
        work(0);
    } catch (...) {
        crew->fail(std::current_exception());
    }
    std::unique_lock<std::mutex> lock(crew->mutex);
    crew->work = nullptr;
    crew->idle.wait(lock, [&] { return crew->active == 0; });
    if (crew->failure)
        std::rethrow_exception(crew->failure);
}

} // namespace spatialindexpro::detail
