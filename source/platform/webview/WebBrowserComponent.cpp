#include "platform/webview/WebBrowserComponent.h"

#include "platform/webview/ForeignWindowErrorTrap.h"
#include "platform/webview/HelperProcess.h"
#include "platform/webview/JsonNesting.h"
#include "platform/webview/NativeFunctionBridge.h"
#include "platform/webview/NativeIntegrationScript.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace vexlo
{

namespace
{
    using helperframes::Frame;
    using helperframes::FrameType;

    constexpr const char* helperExecutableName = "vexlo-webview-helper";

    /** Deeper than any value a script of ours asks the page for. */
    constexpr int maximumResultNesting = 256;

    juce::File findHelperExecutable()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (helperExecutableName);
    }


}

/** JUCE's embedding component holding one helper's window. That window vanishes whenever the
    helper dies, and JUCE's component, which hears nothing of it, would touch it in the X calls
    of focus changes and of a new place on screen: so the window is taken in, placed and let go
    of by our own code, where an error about it cannot end the host; focus changes run there
    too; JUCE stops hearing the window's own events as soon as it has taken it in; and a window
    found gone before JUCE handles a new place on screen is let go of first.
*/
class HelperWindowSocket : public juce::XEmbedComponent
{
public:
    /** Takes the window in (message thread). */
    static std::unique_ptr<HelperWindowSocket> embed (unsigned long window)
    {
        const ForeignWindowErrorTrap trap;
        std::unique_ptr<HelperWindowSocket> socket (new HelperWindowSocket (window));
        stopListeningToForeignWindow (window);
        return socket;
    }

    ~HelperWindowSocket() override
    {
        dropClient();
    }

    /** Lets go of the helper's window, without a trace of it left here. */
    void dropClient()
    {
        unmapForeignWindow (clientWindow);

        const ForeignWindowErrorTrap trap;
        removeClient();
        clientWindow = 0;
    }

    /** setBounds, where JUCE resizes the helper's window too. */
    void place (juce::Rectangle<int> bounds)
    {
        const ForeignWindowErrorTrap trap;
        setBounds (bounds);
    }

protected:
    void focusGained (FocusChangeType cause) override  { const ForeignWindowErrorTrap trap; XEmbedComponent::focusGained (cause); }
    void focusLost (FocusChangeType cause) override    { const ForeignWindowErrorTrap trap; XEmbedComponent::focusLost (cause); }
    void broughtToFront() override                     { const ForeignWindowErrorTrap trap; XEmbedComponent::broughtToFront(); }

    // Runs before JUCE's own handling of a new place on screen, which goes to the window.
    void parentHierarchyChanged() override
    {
        if (clientWindow != 0 && ! foreignWindowExists (clientWindow))
            dropClient();
    }

private:
    explicit HelperWindowSocket (unsigned long window)
        : juce::XEmbedComponent (window, true, false), clientWindow (window) {}

    unsigned long clientWindow = 0;
};

class WebBrowserComponent::Impl : private juce::AsyncUpdater,
                                  private juce::ComponentMovementWatcher,
                                  private juce::Timer
{
public:
    Impl (WebBrowserComponent& ownerIn, const Options& options)
        : juce::ComponentMovementWatcher (&ownerIn),
          owner (ownerIn),
          keepPageLoadedWhenHidden (options.keepsPageLoadedWhenBrowserIsHidden()),
          userDataFolder (options.getWinWebView2Options().getUserDataFolder())
    {
        if (options.isNativeIntegrationEnabled())
        {
            bridge = std::make_unique<NativeFunctionBridge> (options.getNativeFunctions(),
                                                             [this] (const std::string& generation, const std::string& payload) { sendAnswer (generation, payload); },
                                                             [this] { triggerAsyncUpdate(); },
                                                             helperframes::maximumPayloadSize);
            userScript = makeNativeIntegrationScript (bridge->getFunctionNames()).toStdString();
        }

        startHelper();
    }

    ~Impl() override
    {
        stopTimer();
        dropHelperWindow (false);

        // No frame arrives once the helper is gone; then late answers find nothing to go to.
        helper = nullptr;
        bridge = nullptr;
        cancelPendingUpdate();
    }

    void goToURL (const juce::String& url)
    {
        lastUrl = url;
        pageLoaded = false;
        updatePageForVisibility();
    }

    void evaluateJavascript (const juce::String& script, EvaluationCallback callback)
    {
        // Id 0 asks for no result.
        juce::int64 id = 0;

        if (callback != nullptr)
        {
            id = nextEvaluationId++;
            pendingEvaluations[id] = std::move (callback);
        }

        const auto idText = std::to_string (id);

        // A script that cannot be sent fails like a script the page rejected, later: too large
        // for one frame, or with no helper to take it.
        if (! send (FrameType::evaluate, { idText, "\n", script.toRawUTF8() }) && id != 0)
        {
            const auto tooLarge = idText.size() + 1 + script.getNumBytesAsUTF8() > helperframes::maximumPayloadSize;
            queueIncoming ({ { FrameType::evaluationResult,
                               idText + (tooLarge ? "\n0script too large to send to the page" : "\n0the browser helper is not running") } });
        }
    }

    void evaluateJavascriptInTrustedPage (const juce::String& script)
    {
        send (FrameType::evaluateIfTrusted, { script.toRawUTF8() });
    }

    void resized()
    {
        // The helper's window may have died a moment ago, unnoticed as yet.
        if (embedded != nullptr)
            embedded->place (owner.getLocalBounds());

        if (failureNotice != nullptr)
            failureNotice->setBounds (owner.getLocalBounds().reduced (24));
    }

private:
    /** What the I/O thread hands over: a frame (with the call a page message makes, read
        there), or the news that the helper has ended.
    */
    struct Incoming
    {
        Frame frame;
        std::optional<NativeFunctionBridge::Call> call;
        bool helperEnded = false;
    };

    /** Helpers started in a row that never showed a page: past this many the component stops
        trying and says so.
    */
    static constexpr int maximumFailedStarts = 5;

    /** The most the message thread spends on frames in one callback before it lets the rest
        of the host run, and comes back for more.
    */
    static constexpr double sliceMs = 5.0;

    //==============================================================================
    // I/O thread
    void receiveFromHelper (Frame frame)
    {
        Incoming entry { std::move (frame), {}, false };

        // Measured and parsed here, where it holds up no one: only running the call is left to
        // the message thread. Longer than any message the bridge accepts: not worth a copy. No
        // JSON text holds a raw NUL, and the text would end at one: the helper passes on neither.
        if (entry.frame.type == FrameType::pageMessage && bridge != nullptr)
        {
            const auto& payload = entry.frame.payload;
            const auto separator = payload.find ('\n');

            if (separator != std::string::npos && payload.size() - separator - 1 <= NativeFunctionBridge::maximumMessageSize
                && payload.find ('\0', separator) == std::string::npos)
                entry.call = bridge->readPageMessage (juce::String::fromUTF8 (payload.data(), (int) separator),
                                                      juce::String::fromUTF8 (payload.data() + separator + 1,
                                                                              (int) (payload.size() - separator - 1)));

            entry.frame.payload = {};
        }

        queueIncoming (std::move (entry));
    }

    void queueIncoming (Incoming entry)
    {
        {
            const std::lock_guard<std::mutex> lock (incomingLock);
            incoming.push_back (std::move (entry));
        }

        triggerAsyncUpdate();
    }

    //==============================================================================
    // message thread
    void handleAsyncUpdate() override
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + sliceMs;

        for (bool first = true;; first = false)
        {
            Incoming entry;

            {
                const std::lock_guard<std::mutex> lock (incomingLock);

                if (incoming.empty())
                    break;

                // The rest waits for the next callback: the host's own messages come first.
                if (! first && juce::Time::getMillisecondCounterHiRes() > end)
                {
                    triggerAsyncUpdate();
                    break;
                }

                entry = std::move (incoming.front());
                incoming.pop_front();
            }

            if (entry.helperEnded)
                helperEnded();
            else
                handleFrame (entry);
        }

        if (bridge != nullptr)
            bridge->deliverQueuedAnswers();
    }

    void handleFrame (Incoming& entry)
    {
        switch (entry.frame.type)
        {
            case FrameType::pageMessage:       runPageCall (entry); break;
            case FrameType::evaluationResult:  finishEvaluation (entry.frame.payload); break;
            case FrameType::pageLoaded:        failedStarts = 0; break;

            case FrameType::ready:
                embed ((unsigned long) juce::String (entry.frame.payload).getLargeIntValue());
                break;

            case FrameType::addUserScript:
            case FrameType::navigate:
            case FrameType::showBlankPage:
            case FrameType::evaluate:
            case FrameType::evaluateIfTrusted:
            case FrameType::quit:
            case FrameType::answer:
            case FrameType::pageMessageDone:
            default:
                break;
        }
    }

    void runPageCall (Incoming& entry)
    {
        if (entry.call.has_value() && bridge != nullptr)
            bridge->run (*entry.call);

        // Done with: the helper may send the page's next message.
        send (FrameType::pageMessageDone, {});
    }

    void startHelper()
    {
        auto onFrame = [this] (Frame frame) { receiveFromHelper (std::move (frame)); };
        auto onEnd = [this] { queueIncoming ({ {}, {}, true }); };

        // As every WebView2 on one user-data folder shares one browser process, every view on
        // the folder shares one helper, hence one profile and storage; without a folder the
        // profile is in memory and the helper this view's own.
        if (userDataFolder != juce::File())
            helper = HelperProcess::connectToShared (findHelperExecutable(), userDataFolder, std::move (onFrame), std::move (onEnd));
        else
            helper = std::make_unique<HelperProcess> (findHelperExecutable(), juce::StringArray(), std::move (onFrame), std::move (onEnd));

        if (! helper->isRunning())
        {
            queueIncoming ({ {}, {}, true });
            return;
        }

        // Sent before any navigation, so it is in place for the very first page.
        if (! userScript.empty())
            send (FrameType::addUserScript, { userScript });

        pageLoaded = false;
        updatePageForVisibility();
    }

    /** The helper has ended, after every frame it sent was handled: its window is let go of,
        scripts waiting for it fail, and another helper starts, soon or, after failures, later.
    */
    void helperEnded()
    {
        dropHelperWindow();
        helper = nullptr;

        for (auto& entry : std::exchange (pendingEvaluations, {}))
            entry.second (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, "the browser helper stopped" }));

        if (++failedStarts > maximumFailedStarts)
        {
            showFailureNotice();
            return;
        }

        startTimer (failedStarts == 1 ? 1 : 250 << (failedStarts - 2));
    }

    void timerCallback() override
    {
        stopTimer();
        startHelper();
    }

    void embed (unsigned long window)
    {
        dropHelperWindow();

        if (window == 0 || failureNotice != nullptr || ! hasXDisplay())
            return;

        const ForeignWindowErrorTrap trap;
        embedded = HelperWindowSocket::embed (window);
        owner.addAndMakeVisible (*embedded);
        resized();
    }

    /** Lets go of the helper's window. Unless this component is going too, the embedding
        component itself goes once the messages JUCE may have on their way to it have run.
    */
    void dropHelperWindow (bool retireLater = true)
    {
        if (embedded == nullptr)
            return;

        embedded->dropClient();

        {
            const ForeignWindowErrorTrap trap;
            owner.removeChildComponent (embedded.get());
        }

        if (retireLater)
            juce::MessageManager::callAsync ([retired = std::shared_ptr<HelperWindowSocket> (std::move (embedded))] {});
        else
            embedded = nullptr;
    }

    void showFailureNotice()
    {
        failureNotice = std::make_unique<juce::Label> (juce::String(),
                                                       "The page stopped and could not be shown again. "
                                                       "Close this window and open it again to retry.");
        failureNotice->setJustificationType (juce::Justification::centred);
        failureNotice->setColour (juce::Label::textColourId, juce::Colours::lightgrey);
        owner.addAndMakeVisible (*failureNotice);
        resized();
    }

    bool send (FrameType type, std::initializer_list<std::string_view> payloadParts)
    {
        return helper != nullptr && helper->send (type, payloadParts);
    }

    void finishEvaluation (const std::string& payload)
    {
        const auto separator = payload.find ('\n');

        if (separator == std::string::npos || separator + 1 >= payload.size())
            return;

        const auto entry = pendingEvaluations.find (juce::String (payload.substr (0, separator)).getLargeIntValue());

        if (entry == pendingEvaluations.end())
            return;

        auto callback = std::move (entry->second);
        pendingEvaluations.erase (entry);

        const auto succeeded = payload[separator + 1] == '1';
        const auto text = juce::String::fromUTF8 (payload.data() + separator + 2, (int) (payload.size() - separator - 2));

        // The value comes from the page: measured before the recursive parser sees it.
        if (succeeded && ! isNestedNoDeeperThan (text, maximumResultNesting))
            callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unsupportedReturnType, "result nested too deeply" }));
        else if (succeeded)
            callback (EvaluationResult (text.isEmpty() ? juce::var() : juce::JSON::fromString (text)));
        else
            callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::javascript, text }));
    }

    void sendAnswer (const std::string& generation, const std::string& payloadLiteral)
    {
        // As in JUCE, answers go only to a page that is on show. The literal, up to a frame
        // long, is copied once on this thread: into the queue for the helper.
        if (owner.isVisible())
            send (FrameType::answer, { generation, "\n", payloadLiteral });
    }

    /** While not on screen the view shows "about:blank", unless told to keep its page. */
    void updatePageForVisibility()
    {
        if (lastUrl.isEmpty())
            return;

        const auto shouldShowPage = keepPageLoadedWhenHidden || owner.isShowing();

        if (shouldShowPage && ! pageLoaded)
            send (FrameType::navigate, { lastUrl.toRawUTF8() });
        else if (! shouldShowPage && pageLoaded)
            send (FrameType::showBlankPage, {});

        pageLoaded = shouldShowPage;
    }

    void componentVisibilityChanged() override              { updatePageForVisibility(); }
    void componentPeerChanged() override                    { updatePageForVisibility(); }
    void componentMovedOrResized (bool, bool) override      {}
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    using juce::ComponentMovementWatcher::componentMovedOrResized;

    //==============================================================================
    WebBrowserComponent& owner;
    const bool keepPageLoadedWhenHidden;
    const juce::File userDataFolder;
    std::string userScript;

    std::unique_ptr<NativeFunctionBridge> bridge;
    std::unique_ptr<HelperWindowSocket> embedded;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<juce::Label> failureNotice;
    int failedStarts = 0;

    std::mutex incomingLock;
    std::deque<Incoming> incoming; // guarded by incomingLock

    juce::String lastUrl;
    bool pageLoaded = false;

    juce::int64 nextEvaluationId = 1;
    std::map<juce::int64, EvaluationCallback> pendingEvaluations;
};

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& options)
    : impl (std::make_unique<Impl> (*this, options))
{
}

WebBrowserComponent::~WebBrowserComponent() = default;

void WebBrowserComponent::goToURL (const juce::String& url)  { impl->goToURL (url); }

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    impl->evaluateJavascript (script, std::move (callback));
}

void WebBrowserComponent::evaluateJavascriptInTrustedPage (const juce::String& script)
{
    impl->evaluateJavascriptInTrustedPage (script);
}

void WebBrowserComponent::resized()  { impl->resized(); }

} // namespace vexlo
