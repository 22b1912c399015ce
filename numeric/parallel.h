// The program's one pool of worker threads: independent items of one
// computation (the line splines and the cell systems of a bicubic spline, the
// row bands of a colour-map paint) are spread over the processors. Every item
// is computed by the same code on whichever thread, so results never depend
// on the number of threads; the caller's thread takes part. Computations
// started at once from several threads (or from inside a body) share the
// helper threads. Standard library only.
#pragma once

#include <cstddef>
#include <functional>

namespace Parallel {

// The processors this process may run on (its affinity mask, where the
// system has one), at least 1.
unsigned usableProcessors();

// Number of threads a forEach uses (the caller's included); 0 restores the
// default of one per usable processor. Not to be called while a forEach runs.
void setThreadCount(unsigned count);
unsigned threadCount();

// Calls body(begin, end) on consecutive ranges of [0, count), at most `grain`
// items each, from all threads at once; returns when every item is done. When
// items throw, the items before the first failing one are all computed, later
// ones may be skipped, and the exception of the first failing item is
// rethrown, so the outcome is the same as in a loop from 0 to count - 1.
// body must report the failing item through its exception only after every
// item of its range before it is complete (a plain loop does). A forEach
// started while others run shares the helpers with them.
void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

// The helper threads the pool holds now: started by the first forEach that
// needs them, at most threadCount() - 1, joined by setThreadCount.
unsigned runningThreads();

} // namespace Parallel
