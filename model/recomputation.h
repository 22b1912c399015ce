// Rebuilds of a tab model off the user-interface thread. A request is a job
// that works on its own snapshot of the inputs and returns a commit, which
// runs on the user-interface thread and puts the result in place. The newest
// request wins: a waiting older job is dropped, a running one is told to stop
// through its control, and no older commit ever runs once a newer request was
// made. One worker thread per object, started with the first request.
#pragma once

#include "buildcontrol.h"
#include "extended.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

class TRecomputation : public QObject {
    Q_OBJECT

public:
    using TCommit = std::function<void()>;
    // Runs on the worker (or here, for Run); must not touch the model, and
    // should check the control between its steps.
    using TJob = std::function<TCommit(TBuildControl&)>;

    explicit TRecomputation(QObject* parent = nullptr);
    // Stops a running job through its control and waits for the worker.
    ~TRecomputation() override;

    // Queues job as the newest request; its commit runs from the event loop
    // (or from Wait) when no newer request was made meanwhile.
    void Start(TJob job);
    // Runs job and its commit on this thread at once, superseding every
    // request before it.
    void Run(const TJob& job);
    // Sets the cancel flag of the newest request; the job ends at its next
    // check and its commit still runs (it reports the cancellation).
    void Cancel();
    // Blocks until the newest request is computed, then runs its commit here
    // (tests, the command line and exports need the current result).
    void Wait();
    // True from a Start until its commit ran (or a newer Run superseded it).
    bool Busy() const;
    // Work items done and in total of the newest request; total 0 while
    // unknown.
    std::pair<std::size_t, std::size_t> Progress() const;

signals:
    // Emitted by the worker when the newest request is computed; Deliver
    // runs from the event loop (a queued connection).
    void ResultReady();

private:
    struct TRequest {
        std::uint64_t generation = 0;
        TJob job;
        std::shared_ptr<TBuildControl> control;
    };
    struct TResult {
        std::uint64_t generation = 0;
        TCommit commit;
    };

    void WorkerLoop();
    // Runs the commit of a finished newest request, if there is one.
    void Deliver();

    mutable std::mutex mutex_;
    std::condition_variable wake_; // the worker: a request or the end
    std::condition_variable idle_; // Wait: the newest request is computed
    std::optional<TRequest> pending_;
    std::shared_ptr<TBuildControl> newestControl_;
    std::optional<TResult> result_;
    std::uint64_t newest_ = 0;    // generation of the newest request
    std::uint64_t computed_ = 0;  // newest generation whose job has ended (or was dropped)
    std::uint64_t committed_ = 0; // newest generation whose commit ran
    bool stopping_ = false;
    std::thread worker_;
};

// Whether a tab model's build runs on the worker: always or never when the
// scheduling forces it (tests of the asynchronous path; the command line and
// benchmarks), else when the build is `large`. `Scheduling` is the model's
// enum of BySize, Asynchronous and Synchronous.
template <class Scheduling> bool RunsOnWorker(Scheduling scheduling, bool large) {
    switch (scheduling) {
    case Scheduling::Asynchronous:
        return true;
    case Scheduling::Synchronous:
        return false;
    case Scheduling::BySize:
        break;
    }
    return large;
}

// The warning of a build that misses its own data by up to `miss` (shown in a
// tab's error line and by the command line): a safety net, since splines
// written around their cells hit their data to rounding wherever the data
// lie. The number in the program-wide format.
QString KnotMissMessage(Extended miss);

// What a tab's error line shows: "computing…" while a build runs, else what
// the last build says and, below it, the stored values that could not be
// taken.
QString StatusText(bool computing, const QString& buildText, const QString& storedProblems);
