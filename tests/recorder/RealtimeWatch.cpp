/*
 * Counts, per thread, the heap allocations and blocking mutex locks made while a RealtimeWatch
 * lives. The replacements below bump thread_local counters only while watchDepth is above zero,
 * then forward to glibc's own allocator or to the next pthread_mutex_lock found by dlsym. A watch
 * snapshots the counters when built and reports the growth since then. Nested watches share the
 * counters, so an outer watch also sees what inner ones saw.
 */
#include "RealtimeWatch.h"

#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VEXLO_REALTIME_WATCH_COUNTS 0
#else
 #define VEXLO_REALTIME_WATCH_COUNTS 1
#endif

namespace
{
// Number of live watches on this thread; since the counters are thread_local, calls on other
// threads are never counted.
thread_local int watchDepth = 0;
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;
} // namespace

#if VEXLO_REALTIME_WATCH_COUNTS
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);

namespace
{
using MutexLockFn = int (*) (pthread_mutex_t*);

MutexLockFn realMutexLock()
{
    static const auto fn = reinterpret_cast<MutexLockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}
} // namespace

extern "C" void* malloc (std::size_t size)
{
    if (watchDepth > 0)
        ++allocationCount;

    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    if (watchDepth > 0)
        ++allocationCount;

    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, std::size_t size)
{
    if (watchDepth > 0)
        ++allocationCount;

    return __libc_realloc (block, size);
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (watchDepth > 0)
        ++lockCount;

    return realMutexLock() (mutex);
}
#endif

RealtimeWatch::RealtimeWatch()
{
   #if VEXLO_REALTIME_WATCH_COUNTS
    realMutexLock(); // resolved before watching: the look-up itself may allocate
   #endif
    allocationsAtStart = allocationCount;
    locksAtStart = lockCount;
    ++watchDepth;
}

RealtimeWatch::~RealtimeWatch() { --watchDepth; }

bool RealtimeWatch::isCounting() noexcept { return VEXLO_REALTIME_WATCH_COUNTS != 0; }

int64_t RealtimeWatch::allocations() const noexcept { return allocationCount - allocationsAtStart; }
int64_t RealtimeWatch::blockingLocks() const noexcept { return lockCount - locksAtStart; }
