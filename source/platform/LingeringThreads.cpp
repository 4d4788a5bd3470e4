#include "platform/LingeringThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace vexlo
{

namespace
{
    struct Registry
    {
        std::mutex lock;
        std::condition_variable allGone;
        int running = 0;
    };

    // Never destroyed: a lingering thread may still count itself out while statics go at exit.
    Registry& registry()
    {
        static auto* instance = new Registry();
        return *instance;
    }

    std::atomic<bool> pinned { false };

    // Any object of this module names it to the loader.
    const char anchor = 0;

    bool pinThisModule()
    {

       #if defined (_WIN32)
        HMODULE module = nullptr;
        return GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                                   reinterpret_cast<LPCWSTR> (&anchor), &module) != 0;
       #else
        Dl_info info {};

        if (dladdr (&anchor, &info) == 0 || info.dli_fname == nullptr)
            return false;

        // Opening the module that is already loaded only adds the flag: a later dlclose by the
        // host leaves it mapped. In an executable this finds the program itself, which stays anyway.
        return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
       #endif
    }
} // namespace

bool LingeringThreads::pinModule()
{
    static std::once_flag once;
    std::call_once (once, [] { pinned = pinThisModule(); });
    return pinned;
}

void LingeringThreads::run (std::function<void()> work)
{
    pinModule();

    auto& r = registry();

    {
        const std::lock_guard<std::mutex> guard (r.lock);
        ++r.running;
    }

    std::thread ([job = std::move (work)]() mutable
    {
        job();
        job = nullptr; // what the work held goes before it is counted out

        auto& reg = registry();
        const std::lock_guard<std::mutex> guard (reg.lock);

        if (--reg.running == 0)
            reg.allGone.notify_all();
    }).detach();
}

int LingeringThreads::count() noexcept
{
    auto& r = registry();
    const std::lock_guard<std::mutex> guard (r.lock);
    return r.running;
}

bool LingeringThreads::waitForAll (int timeoutMs)
{
    auto& r = registry();
    std::unique_lock<std::mutex> guard (r.lock);
    return r.allGone.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&r] { return r.running == 0; });
}

} // namespace vexlo
