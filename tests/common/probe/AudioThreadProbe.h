#pragma once

#include <cstdint>

/** Counts what the calling thread does while armed: heap allocations, blocking mutex locks and
    try-locks. A test executable that uses it gets operator new, pthread_mutex_lock and
    pthread_mutex_trylock replaced by counting versions.
*/
struct AudioThreadProbe
{
    AudioThreadProbe();
    ~AudioThreadProbe();

    int64_t allocations() const;
    int64_t blockingLocks() const;
    int64_t tryLocks() const;
};
