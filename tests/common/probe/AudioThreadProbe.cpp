#include "AudioThreadProbe.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace
{
thread_local bool armed = false;
thread_local int64_t allocationCount = 0;
thread_local int64_t lockCount = 0;
thread_local int64_t tryLockCount = 0;

using MutexFn = int (*) (pthread_mutex_t*);

MutexFn realLock()
{
    static const auto fn = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return fn;
}

MutexFn realTryLock()
{
    static const auto fn = reinterpret_cast<MutexFn> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    return fn;
}

void* allocate (std::size_t size)
{
    if (armed)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (armed)
        ++lockCount;

    return realLock() (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (armed)
        ++tryLockCount;

    return realTryLock() (mutex);
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

AudioThreadProbe::AudioThreadProbe()
{
    realLock(); // resolved before arming: dlsym may lock or allocate
    realTryLock();
    allocationCount = 0;
    lockCount = 0;
    tryLockCount = 0;
    armed = true;
}

AudioThreadProbe::~AudioThreadProbe() { armed = false; }

int64_t AudioThreadProbe::allocations() const { return allocationCount; }
int64_t AudioThreadProbe::blockingLocks() const { return lockCount; }
int64_t AudioThreadProbe::tryLocks() const { return tryLockCount; }
