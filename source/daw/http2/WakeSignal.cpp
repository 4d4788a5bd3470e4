/*
 * Backs the flag with a non-blocking pipe where the platform has one. signal() writes one octet
 * only when the flag turns from false to true, and clear() drains the pipe only when it turns
 * back, so the read end polls readable while the flag is set.
 */
#include "daw/http2/WakeSignal.h"

#if ! defined (_WIN32)
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace vexlo::http2
{

WakeSignal::WakeSignal()
{
   #if ! defined (_WIN32)
    int ends[2];

    // If pipe() fails, both ends stay -1 and the flag works without a descriptor.
    if (::pipe (ends) == 0)
    {
        for (const auto end : ends)
        {
            ::fcntl (end, F_SETFL, ::fcntl (end, F_GETFL) | O_NONBLOCK);
            ::fcntl (end, F_SETFD, FD_CLOEXEC);
        }

        readEnd = ends[0];
        writeEnd = ends[1];
    }
   #endif
}

WakeSignal::~WakeSignal()
{
   #if ! defined (_WIN32)
    if (readEnd >= 0)
    {
        ::close (readEnd);
        ::close (writeEnd);
    }
   #endif
}

void WakeSignal::signal()
{
    if (signalled.exchange (true))
        return;

   #if ! defined (_WIN32)
    if (writeEnd >= 0)
    {
        const char octet = 1;
        [[maybe_unused]] const auto written = ::write (writeEnd, &octet, 1);
    }
   #endif
}

void WakeSignal::clear()
{
    if (! signalled.exchange (false))
        return;

   #if ! defined (_WIN32)
    char octets[16];

    while (readEnd >= 0 && ::read (readEnd, octets, sizeof (octets)) > 0) {}
   #endif
}

} // namespace vexlo::http2
