#pragma once

#include "BrowserView.h"
#include "HelperChannel.h"

#include <list>
#include <memory>
#include <string>

namespace vexlo::helper
{

/** Every view this process shows, each for one editor of the plug-in over a channel of its
    own, all on one web context: one profile, one storage, one network process, as the
    browser of every editor on the data folder. The process lives while any view remains:
    when the last one has gone, it stops taking new ones and quits its main loop.
*/
class BrowserServer
{
public:
    explicit BrowserServer (const std::string& userDataFolder);
    ~BrowserServer();

    /** Shows one view for the plug-in at the other end of these descriptors (the private
        helper's standard input and output).
    */
    void addView (int inputFd, int outputFd);

    /** Shows a view for every plug-in that connects to the listening socket, whose name in the
        folder open as folderFd is removed as this process stops taking views. A process that no
        plug-in reaches within a while quits as well.
    */
    void serve (int listenFd, int folderFd, const std::string& socketName);

private:
    struct Client;

    static gboolean connectionWaiting (gint fd, GIOCondition, gpointer self);
    static gboolean removeEndedClients (gpointer self);
    void endClient (Client&);
    void stopServing();
    void quit();

    WebKitWebContext* context = nullptr;
    std::list<std::unique_ptr<Client>> clients;
    int listenFd = -1, folderFd = -1;
    std::string socketName;
    guint listenSource = 0, removalSource = 0, firstClientDeadline = 0;
    bool quitting = false;
};

} // namespace vexlo::helper
