#pragma once

#include <cstdint>

/** Counts the heap allocations and blocking mutex locks that the calling thread makes while the
    watch exists. The test executable replaces malloc, calloc, realloc (which operator new uses
    too) and pthread_mutex_lock to do the counting; try-locks are not counted.

    Sanitizer builds bring their own versions of those functions, so there nothing is counted
    and isCounting() is false.
*/
class RealtimeWatch
{
public:
    RealtimeWatch();
    ~RealtimeWatch();

    static bool isCounting() noexcept;

    int64_t allocations() const noexcept;
    int64_t blockingLocks() const noexcept;

private:
    int64_t allocationsAtStart, locksAtStart;
};
