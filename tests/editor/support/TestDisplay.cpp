/*
 * Starts a private Xvfb server with openbox on it for tests that need real windows, and can also
 * point DISPLAY away from any server. The constructor learns the display number through a pipe
 * handed to Xvfb and then starts openbox. It sets the name only once openbox has claimed the
 * screen, so isRunning means both are up. forThisProcess keeps one such display for the whole test
 * process and exports it.
 */
#include "editor/support/TestDisplay.h"

#include "common/NoXServer.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vexlo::test
{

namespace
{
    /** Xvfb writes the number of the display it chose to this pipe once it accepts clients. */
    juce::String readDisplayNumber (int fd)
    {
        juce::String number;
        // Reads one character at a time, polling every 200 ms, for up to 20 s in all; end of file
        // or a read error gives an empty number. When Xvfb writes "3\n", the result is "3".
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (juce::Time::getMillisecondCounter() < end)
        {
            pollfd pfd { fd, POLLIN, 0 };

            if (poll (&pfd, 1, 200) <= 0)
                continue;

            char c = 0;

            if (read (fd, &c, 1) != 1)
                break;

            if (c == '\n')
                return number;

            number += juce::String::charToString (c);
        }

        return {};
    }

    bool windowManagerIsRunning (const juce::String& display)
    {
        auto* connection = XOpenDisplay (display.toRawUTF8());

        if (connection == nullptr)
            return false;

        // True asks for the atom only if it already exists, so None means no window manager has
        // announced itself yet.
        const auto check = XInternAtom (connection, "_NET_SUPPORTING_WM_CHECK", True);
        bool found = false;

        if (check != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (connection, DefaultRootWindow (connection), check, 0, 1, False, XA_WINDOW,
                                    &type, &format, &count, &remaining, &data) == Success)
            {
                found = count == 1;

                if (data != nullptr)
                    XFree (data);
            }
        }

        XCloseDisplay (connection);
        return found;
    }
}

TestDisplay::TestDisplay()
{
    int displayPipe[2];

    if (pipe (displayPipe) != 0)
        return;

    // Only the write end may reach Xvfb, as the descriptor it reports on.
    fcntl (displayPipe[0], F_SETFD, FD_CLOEXEC);

    server = std::make_unique<TestProcess> (TestProcess::Setup {
        { "Xvfb", "-displayfd", std::to_string (displayPipe[1]), "-screen", "0", "1400x1100x24", "-nolisten", "tcp", "-noreset" },
        {}, {}, {} });

    // The parent's copy of the write end is closed so that, if Xvfb dies, the read sees end of
    // file instead of waiting out the timeout.
    close (displayPipe[1]);
    const auto number = server->started() ? readDisplayNumber (displayPipe[0]) : juce::String();
    close (displayPipe[0]);

    if (number.isEmpty())
        return;

    const auto display = ":" + number;

    windowManager = std::make_unique<TestProcess> (TestProcess::Setup {
        { "openbox", "--sm-disable" }, { { "DISPLAY", display.toStdString() } }, {}, {} });

    if (waitUntil ([&display] { return windowManagerIsRunning (display); }, 20000))
        name = display;
}

TestDisplay::~TestDisplay()
{
    // openbox, a client of the server, is stopped before the X server itself.
    windowManager = nullptr;
    server = nullptr;
}

bool TestDisplay::saveScreenshot (const juce::File& png) const
{
    // A file left from before would otherwise make a failed capture look like success.
    png.deleteFile();
    const auto errors = png.withFileExtension (".log");
    TestProcess capture ({ { "import", "-display", name.toStdString(), "-window", "root", png.getFullPathName().toStdString() },
                           {}, {}, errors });

    const auto exitCode = capture.waitForExit (30000);
    return exitCode == 0 && png.existsAsFile();
}

TestDisplay* TestDisplay::forThisProcess()
{
    // Initialised once: a failed start is kept as null, so later calls return null without trying
    // again.
    static auto display = []
    {
        auto started = std::make_unique<TestDisplay>();

        if (! started->isRunning())
            return std::unique_ptr<TestDisplay>();

        setenv ("DISPLAY", started->getName().toRawUTF8(), 1);
        return started;
    }();

    return display.get();
}

NoDisplay::NoDisplay()
    : saved (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}))
{
    setenv ("DISPLAY", displayWithoutServer, 1);
}

NoDisplay::~NoDisplay()
{
    if (saved.isNotEmpty())
        setenv ("DISPLAY", saved.toRawUTF8(), 1);
    else
        unsetenv ("DISPLAY");
}

} // namespace vexlo::test
