/*
 * Counts heap allocations and pthread_mutex_lock calls made by the arming thread while a
 * RealtimeProbe lives. It does this by replacing global operator new and delete, and by
 * interposing pthread_mutex_lock, which forwards to the next definition found through dlsym. The
 * counters are thread_local, so other threads' calls are not counted.
 */
#include "RealtimeProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool armed = false;
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;

using MutexLockFn = int (*) (pthread_mutex_t*);

MutexLockFn realMutexLock()
{
    // Looked up once on first use; later calls reuse the stored pointer.
    static const auto fn = reinterpret_cast<MutexLockFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

void* allocate (std::size_t size)
{
    if (armed)
        ++allocationCount;

    // A zero size is raised to 1, so a live allocation never gets a null result. On failure the
    // function throws, as operator new must.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++lockCount;

    return realMutexLock() (mutex);
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
// The matching deletes free with std::free because allocate took the memory from std::malloc.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

RealtimeProbe::RealtimeProbe()
{
    realMutexLock(); // resolve before arming: dlsym may lock or allocate
    allocationCount = 0;
    lockCount = 0;
    armed = true;
}

RealtimeProbe::~RealtimeProbe() { armed = false; }

int64_t RealtimeProbe::allocations() const { return allocationCount; }
int64_t RealtimeProbe::locks() const { return lockCount; }
