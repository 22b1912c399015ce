#include "numeric/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace Parallel {

unsigned usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// One forEach in progress: items are handed out in ranges through an atomic
// counter; the first failure (by item index) is kept.
struct TJob {
    std::size_t count = 0;
    std::size_t grain = 1;
    const std::function<void(std::size_t, std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{std::numeric_limits<std::size_t>::max()};
    std::mutex failureLock;
    std::exception_ptr failure;

    void work() {
        for (;;) {
            const std::size_t begin = next.fetch_add(grain);
            if (begin >= count || begin >= firstFailure.load()) return;
            const std::size_t end = std::min(count, begin + grain);
            // The items of a range are done in order; a failure names the
            // range start as its index, which orders ranges as items would.
            try {
                (*body)(begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (begin < firstFailure.load()) {
                    firstFailure.store(begin);
                    failure = std::current_exception();
                }
            }
        }
    }
};

class TPool {
public:
    ~TPool() { stop(); }

    void setSize(unsigned helpers) {
        stop();
        helperCount = helpers;
    }
    unsigned size() const { return helperCount + 1; }

    // Hands the job to every worker and works on it too; returns when every
    // worker has left it. The count of workers still in the job is atomic:
    // a worker's decrement (release) publishes its results, the caller's
    // load (acquire) sees them, whatever else the mutex orders.
    void run(TJob& job) {
        start();
        {
            std::lock_guard<std::mutex> lock(mutex);
            current.store(&job, std::memory_order_release);
            busy.store(static_cast<unsigned>(workers.size()), std::memory_order_release);
            ++generation;
        }
        wake.notify_all();
        job.work();
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return busy.load(std::memory_order_acquire) == 0; });
        current.store(nullptr, std::memory_order_relaxed);
    }

private:
    void start() {
        if (workers.size() == helperCount) return;
        // A new worker waits for the next job, not for one already handed out.
        std::uint64_t now;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now = generation;
        }
        for (unsigned i = 0; i < helperCount; ++i)
            workers.emplace_back([this, now] { loop(now); });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            ++generation;
        }
        wake.notify_all();
        for (auto& w : workers)
            w.join();
        workers.clear();
        quit = false;
    }
    void loop(std::uint64_t seen) {
        for (;;) {
            TJob* job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return generation != seen; });
                seen = generation;
                if (quit) return;
                job = current.load(std::memory_order_acquire);
            }
            job->work();
            // The last worker out wakes the caller; the notification is sent
            // under the mutex so that it cannot fall between the caller's
            // test of the count and its wait.
            if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex);
                done.notify_one();
            }
        }
    }

    unsigned helperCount = usableProcessors() - 1;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, done;
    // Every field that workers and the caller share is atomic; the mutex only
    // serves the waits.
    std::atomic<std::uint64_t> generation{0};
    std::atomic<unsigned> busy{0};
    std::atomic<bool> quit{false};
    std::atomic<TJob*> current{nullptr};
};

TPool& pool() {
    static TPool instance;
    return instance;
}

} // namespace

void setThreadCount(unsigned count) {
    if (count == 0) count = usableProcessors();
    pool().setSize(count - 1);
}

unsigned threadCount() {
    return pool().size();
}

void forEach(std::size_t count, std::size_t grain,
             const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    TJob job;
    job.count = count;
    job.grain = std::max<std::size_t>(1, grain);
    job.body = &body;
    // One job at a time uses the pool; a forEach started meanwhile (from
    // another thread, or from inside a body) runs on its own thread.
    static std::mutex poolInUse;
    std::unique_lock<std::mutex> claim(poolInUse, std::try_to_lock);
    if (!claim.owns_lock() || threadCount() == 1 || count <= job.grain)
        job.work();
    else
        pool().run(job);
    if (job.failure) std::rethrow_exception(job.failure);
}

} // namespace Parallel
