#pragma once

#include <cstdint>

/** Counts heap allocations and blocking mutex locks made by the calling thread while armed.
    The test executable that includes RealtimeProbe.cpp replaces operator new and
    pthread_mutex_lock to do the counting.
*/
struct RealtimeProbe
{
    RealtimeProbe();
    ~RealtimeProbe();

    int64_t allocations() const;
    int64_t locks() const;
};
