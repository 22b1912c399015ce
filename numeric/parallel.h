// A pool of worker threads for the numeric layer: independent items of one
// computation (the line splines and the cell systems of a bicubic spline) are
// spread over the processors. Every item is computed by the same code on
// whichever thread, so results never depend on the number of threads; the
// caller's thread takes part. Standard library only.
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
// started while another one uses the pool runs on its caller's thread alone.
void forEach(std::size_t count, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& body);

} // namespace Parallel
