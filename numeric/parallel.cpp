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
    // Helper threads working on it (under the pool's mutex).
    unsigned helpers = 0;

    // Takes ranges until none is left (true). Given `published`, the number
    // of jobs in progress, a helper leaves after a range while others wait
    // for helpers too (false), so that it can join the one with the fewest.
    bool work(const std::atomic<std::size_t>* published = nullptr) {
        for (;;) {
            const std::size_t begin = next.fetch_add(grain);
            if (begin >= count || begin >= firstFailure.load()) return true;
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
            if (published && published->load(std::memory_order_relaxed) > 1) return false;
        }
    }
};

// The helper threads, shared by every forEach in progress: each caller
// publishes its job and works on it; an idle helper joins the published job
// with the fewest helpers in it and leaves it when no range is left to take,
// or after each range while other jobs are published too. So a paint and a
// spline build on another thread split the helpers instead of one of them
// waiting for the other's ranges to run out.
class TPool {
public:
    ~TPool() { stop(); }

    void setSize(unsigned helpers) {
        stop();
        const std::lock_guard<std::mutex> lock(mutex);
        helperCount = helpers;
    }
    unsigned size() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return helperCount + 1;
    }
    unsigned running() const {
        const std::lock_guard<std::mutex> lock(mutex);
        return unsigned(workers.size());
    }

    // Publishes the job, works on it and returns when every helper that
    // joined it has left. A helper's writes are published by the mutex it
    // takes to leave, which the caller takes to see the job empty.
    void run(TJob& job) {
        // Helpers beyond one a range (the caller takes one) would find
        // nothing to do: only so many are woken.
        const std::size_t ranges = (job.count + job.grain - 1) / job.grain;
        std::size_t wanted, helpers;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            start();
            jobs.push_back(&job);
            published.store(jobs.size(), std::memory_order_relaxed);
            helpers = workers.size();
            wanted = std::min<std::size_t>(ranges - 1, helpers);
        }
        if (wanted == helpers)
            wake.notify_all();
        else
            for (std::size_t k = 0; k < wanted; ++k)
                wake.notify_one();
        job.work();
        std::unique_lock<std::mutex> lock(mutex);
        // Nothing is left to take: no helper joins any more.
        withdraw(job);
        done.wait(lock, [&job] { return job.helpers == 0; });
    }

private:
    // Under the mutex.
    void start() {
        while (workers.size() < helperCount)
            workers.emplace_back([this] { loop(); });
    }
    void withdraw(TJob& job) {
        const auto found = std::find(jobs.begin(), jobs.end(), &job);
        if (found != jobs.end()) jobs.erase(found);
        published.store(jobs.size(), std::memory_order_relaxed);
    }
    void stop() {
        std::vector<std::thread> leaving;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            quit = true;
            leaving.swap(workers);
        }
        wake.notify_all();
        for (auto& w : leaving)
            w.join();
        const std::lock_guard<std::mutex> lock(mutex);
        quit = false;
    }
    void loop() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return quit || !jobs.empty(); });
            if (quit) return;
            // The fewest helpers; of equals the newest (its caller has just
            // come, the others' callers work on them too).
            TJob* job = *std::min_element(jobs.rbegin(), jobs.rend(), [](const TJob* a, const TJob* b) {
                return a->helpers < b->helpers;
            });
            ++job->helpers;
            lock.unlock();
            const bool exhausted = job->work(&published);
            lock.lock();
            if (exhausted) withdraw(*job);
            // The job's caller may return once its last helper left.
            if (--job->helpers == 0) done.notify_all();
        }
    }

    mutable std::mutex mutex;
    std::condition_variable wake, done;
    // All under the mutex.
    unsigned helperCount = usableProcessors() - 1;
    std::vector<std::thread> workers;
    std::vector<TJob*> jobs; // published, perhaps with ranges left
    // jobs.size(), read by helpers between their ranges without the mutex.
    std::atomic<std::size_t> published{0};
    bool quit = false;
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
    if (threadCount() == 1 || count <= job.grain)
        job.work();
    else
        pool().run(job);
    if (job.failure) std::rethrow_exception(job.failure);
}

unsigned runningThreads() {
    return pool().running();
}

} // namespace Parallel
