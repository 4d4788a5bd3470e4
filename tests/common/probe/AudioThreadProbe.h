#pragma once

#include <cstdint>

/** Counts what the calling thread does while a probe exists: heap allocations (malloc, calloc,
    realloc and the aligned forms, which operator new and JUCE's HeapBlock both end in), blocking
    mutex locks and try-locks. A test executable that links the probe gets those functions
    replaced by counting versions. Probes may nest; each counts from its own construction.

    Sanitizer builds bring their own allocator and lock interceptors, so there nothing is
    counted and isCounting() is false.
*/
struct AudioThreadProbe
{
    AudioThreadProbe();
    ~AudioThreadProbe();

    static bool isCounting() noexcept;

    int64_t allocations() const;
    int64_t blockingLocks() const;
    int64_t tryLocks() const;

private:
    int64_t allocationsAtStart, locksAtStart, tryLocksAtStart;
};
