/*
 * Hands builds to a worker thread and brings their commits back, telling current results from
 * stale ones by a generation number. Start fills pending_, WorkerLoop takes it and leaves a
 * result_, and Deliver fetches that on the user-interface thread; Run does it all in place. Each
 * request raises newest_, and computed_ and committed_ catch up with it, so Wait and Busy only
 * compare counters. mutex_ guards this shared state, while jobs and commits run outside it.
 */
#include "model/recomputation.h"

#include "base/numbertext.h"

TRecomputation::TRecomputation(QObject* parent) : QObject(parent) {
    // A signal, not a functor posted from the worker: the worker then writes
    // nothing that the user-interface thread reads outside mutex_ (Qt's own
    // event queue hands the call over, which ThreadSanitizer cannot see into).
    connect(this, &TRecomputation::ResultReady, this, &TRecomputation::Deliver, Qt::QueuedConnection);
}

TRecomputation::~TRecomputation() {
    {
        // Setting stopping_ under the lock keeps the worker from missing it between testing its
        // condition and falling asleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        if (newestControl_) newestControl_->cancel();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

bool TRecomputation::Submit(TJob job, bool large) {
    const bool toWorker =
        scheduling_ == TScheduling::Asynchronous || (scheduling_ == TScheduling::BySize && large);
    if (toWorker) {
        Start(std::move(job));
        emit ComputingChanged();
    } else {
        // Read before Run, which brings committed_ up to newest_. The superseded request will not
        // announce its end, since Deliver drops its result silently, so it is done here.
        const bool wasBusy = Busy();
        Run(job);
        if (wasBusy) emit ComputingChanged();
    }
    return toWorker;
}

void TRecomputation::Start(TJob job) {
    {
        const std::lock_guard lock(mutex_);
        if (newestControl_) newestControl_->cancel();
        // Each request has its own control, so cancelling the old one cannot stop the new. Shared
        // ownership keeps it alive for a job still running after newestControl_ has moved on.
        auto control = std::make_shared<TBuildControl>();
        newestControl_ = control;
        // A waiting older request is simply replaced.
        pending_ = TRequest{++newest_, std::move(job), std::move(control)};
        if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
    }
    wake_.notify_all();
}

void TRecomputation::Run(const TJob& job) {
    TBuildControl control;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(mutex_);
        if (newestControl_) newestControl_->cancel();
        newestControl_.reset();
        pending_.reset();
        result_.reset();
        generation = ++newest_;
        // Set before the job runs, so that Wait does not wait for a request the worker will never
        // see.
        computed_ = generation;
    }
    const TCommit commit = job(control);
    {
        const std::lock_guard lock(mutex_);
        // A Start from inside the job's callers cannot happen (same thread),
        // so this is still the newest request.
        committed_ = generation;
    }
    // Called without the lock: a commit that asks Busy or Requests would otherwise deadlock on
    // mutex_.
    if (commit) commit();
}

void TRecomputation::Cancel() {
    const std::lock_guard lock(mutex_);
    if (newestControl_) newestControl_->cancel();
}

void TRecomputation::Wait() {
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return computed_ == newest_; });
    }
    // The queued ResultReady still arrives later, but finds result_ empty and does nothing.
    Deliver();
}

bool TRecomputation::Busy() const {
    const std::lock_guard lock(mutex_);
    return committed_ != newest_;
}

std::uint64_t TRecomputation::Requests() const {
    const std::lock_guard lock(mutex_);
    return newest_;
}

std::pair<std::size_t, std::size_t> TRecomputation::Progress() const {
    const std::lock_guard lock(mutex_);
    if (!newestControl_) return {0, 0};
    return {newestControl_->done.load(), newestControl_->total.load()};
}

void TRecomputation::WorkerLoop() {
    for (;;) {
        TRequest request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
            // Tested before pending_ is used, so a request still waiting at the end is dropped
            // unrun.
            if (stopping_) return;
            request = std::move(*pending_);
            pending_.reset();
        }
        TCommit commit;
        try {
            commit = request.job(*request.control);
        } catch (...) {
            // A job reports its failures through its commit; one that raises
            // anyway leaves the model as it was.
        }
        bool deliver = false;
        {
            const std::lock_guard lock(mutex_);
            // The counter must not fall back: if Run made generation 4 while job 3 was running,
            // computed_ stays 4 and the result of 3 is discarded. Setting result_ under the same
            // lock means that Wait finds it when it wakes.
            computed_ = std::max(computed_, request.generation);
            if (request.generation == newest_) {
                result_ = TResult{request.generation, std::move(commit)};
                deliver = true;
            }
        }
        idle_.notify_all();
        if (deliver) emit ResultReady();
    }
}

void TRecomputation::Deliver() {
    TCommit commit;
    {
        const std::lock_guard lock(mutex_);
        if (!result_ || result_->generation != newest_) {
            result_.reset();
            return;
        }
        commit = std::move(result_->commit);
        // Set before the commit is called, so Busy is already false inside it.
        committed_ = result_->generation;
        result_.reset();
    }
    if (commit) commit();
    emit ComputingChanged();
}

QString KnotMissMessage(Extended miss) {
    return "The curve misses its points by up to " + QString::fromStdString(NumberText::Shown(miss)) + "!";
}

QString StatusText(bool computing, const QString& buildText, const QString& settingsProblems,
                   const QString& storedProblems) {
    if (computing) return QStringLiteral("computing…");
    QString text;
    // With an empty build text and the problems "a" and "b" the result is "a", a line break, "b".
    for (const QString* part : {&buildText, &settingsProblems, &storedProblems})
        if (!part->isEmpty()) text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + *part;
    return text;
}
