// Cancellation and progress of one long computation, shared between the
// thread that runs it and the thread that watches it. The runner counts the
// finished work items and checks the flag between them; the watcher reads the
// counts and may set the flag at any time. Lock-free; no Qt.
#pragma once

#include "base/exception.h"

#include <atomic>
#include <cstddef>

// The message of a computation stopped by its cancel flag.
inline constexpr const char* CancelledMessage = "The computation was cancelled!";

struct TBuildControl {
    std::atomic<bool> cancelled{false};
    std::atomic<std::size_t> done{0};  // finished work items
    std::atomic<std::size_t> total{0}; // work items of the whole computation, 0 while unknown

    void cancel() { cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
    // Raises CancelledMessage when the flag is set: called between work items,
    // so that a cancelled computation ends within one item.
    void checkCancelled() const {
        if (isCancelled()) throw Exception(CancelledMessage);
    }
    void addDone(std::size_t items) { done.fetch_add(items, std::memory_order_relaxed); }
};

// The control of the computation running on this thread, for long loops deep
// in the numeric core that take no control parameter (the linear solver
// checks it between elimination steps). Set for a scope by
// TBuildControlScope; null elsewhere.
inline thread_local TBuildControl* threadBuildControl = nullptr;

class TBuildControlScope {
public:
    explicit TBuildControlScope(TBuildControl& control) : previous_(threadBuildControl) {
        threadBuildControl = &control;
    }
    ~TBuildControlScope() { threadBuildControl = previous_; }
    TBuildControlScope(const TBuildControlScope&) = delete;
    TBuildControlScope& operator=(const TBuildControlScope&) = delete;

private:
    TBuildControl* previous_;
};
