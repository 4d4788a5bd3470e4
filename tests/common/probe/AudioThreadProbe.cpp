/*
 * Replaces the C allocation functions and pthread_mutex_lock/trylock with versions that bump
 * thread-local counters while probeDepth is above zero. They then forward to glibc's __libc_ entry
 * points or to the next definition found by dlsym. A probe records the counters when built and
 * raises the depth, and its accessors return the growth since then. Counters are never reset, so
 * nested probes each see counts from their own start. When a sanitizer macro is defined, none of
 * the replacements are compiled and the counters stay at zero.
 */
#include "AudioThreadProbe.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VEXLO_PROBE_COUNTS 0
#else
 #define VEXLO_PROBE_COUNTS 1
#endif

namespace
{
// Per thread: a probe sees only the thread it was built on.
thread_local int probeDepth = 0;
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;
thread_local int64_t tryLockCount = 0;
} // namespace

#if VEXLO_PROBE_COUNTS
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
using MutexFn = int (*) (pthread_mutex_t*);

MutexFn realLock()
{
    // A function-local static resolves the symbol once. RTLD_NEXT skips this file's definition and
    // finds the real one.
    static const auto fn = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

MutexFn realTryLock()
{
    static const auto fn = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    return fn;
}

void countAllocation() noexcept
{
    // Counted before forwarding, so a failed allocation still counts.
    if (probeDepth > 0)
        ++allocationCount;
}
} // namespace

// operator new, new[] and their aligned forms all end in these in libstdc++.
extern "C" void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, std::size_t size)
{
    countAllocation();
    return __libc_realloc (block, size);
}

extern "C" void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    // Forwarded to memalign, the same allocator as memalign below.
    return __libc_memalign (alignment, size);
}

extern "C" void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countAllocation();

    // Alignment must be a power of two and a multiple of sizeof(void*). For example, 24 on a
    // 64-bit build is a multiple of 8, but 24 & 23 is 16, so it gives EINVAL. The call is still
    // counted.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    auto* block = __libc_memalign (alignment, size);

    // On failure *result is left as it was.
    if (block == nullptr)
        return ENOMEM;

    *result = block;
    return 0;
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (probeDepth > 0)
        ++lockCount;

    return realLock() (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (probeDepth > 0)
        ++tryLockCount;

    return realTryLock() (mutex);
}
#endif

AudioThreadProbe::AudioThreadProbe()
{
   #if VEXLO_PROBE_COUNTS
    realLock(); // resolved before counting: the look-up itself may lock or allocate
    realTryLock();
   #endif
    // The baseline is taken before the depth rises. Example: an outer probe starts at 10 and an
    // inner one at 12, then 3 more allocations follow. The outer probe reports 5 and the inner one
    // 3.
    allocationsAtStart = allocationCount;
    locksAtStart = lockCount;
    tryLocksAtStart = tryLockCount;
    ++probeDepth;
}

// The shared counters keep their values, so an outer probe still includes what an inner one saw.
AudioThreadProbe::~AudioThreadProbe() { --probeDepth; }

bool AudioThreadProbe::isCounting() noexcept { return VEXLO_PROBE_COUNTS != 0; }

int64_t AudioThreadProbe::allocations() const { return allocationCount - allocationsAtStart; }
int64_t AudioThreadProbe::blockingLocks() const { return lockCount - locksAtStart; }
int64_t AudioThreadProbe::tryLocks() const { return tryLockCount - tryLocksAtStart; }
