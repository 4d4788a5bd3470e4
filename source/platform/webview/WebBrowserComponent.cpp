#include "platform/webview/WebBrowserComponent.h"

#include "platform/webview/HelperProcess.h"
#include "platform/webview/JsonNesting.h"
#include "platform/webview/NativeFunctionBridge.h"
#include "platform/webview/NativeIntegrationScript.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <deque>
#include <map>
#include <mutex>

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

    juce::StringArray helperArguments (const WebBrowserOptions& options)
    {
        const auto folder = options.getWinWebView2Options().getUserDataFolder();

        if (folder == juce::File())
            return {};

        return { "--user-data-folder", folder.getFullPathName() };
    }
}

class WebBrowserComponent::Impl : private juce::AsyncUpdater,
                                  private juce::ComponentMovementWatcher
{
public:
    Impl (WebBrowserComponent& ownerIn, const Options& options)
        : juce::ComponentMovementWatcher (&ownerIn),
          owner (ownerIn),
          keepPageLoadedWhenHidden (options.keepsPageLoadedWhenBrowserIsHidden())
    {
        if (options.isNativeIntegrationEnabled())
            bridge = std::make_unique<NativeFunctionBridge> (options.getNativeFunctions(),
                                                             [this] (const std::string& generation, const std::string& payload) { sendAnswer (generation, payload); },
                                                             [this] { triggerAsyncUpdate(); },
                                                             helperframes::maximumPayloadSize);

        helper = std::make_unique<HelperProcess> (findHelperExecutable(), helperArguments (options),
                                                  [this] (Frame frame) { receiveFromHelper (std::move (frame)); });

        // Sent before any navigation, so it is in place for the very first page.
        if (bridge != nullptr)
            helper->send (FrameType::addUserScript, makeNativeIntegrationScript (bridge->getFunctionNames()).toStdString());
    }

    ~Impl() override
    {
        // Late answers and frames find nothing to deliver to from here on.
        bridge = nullptr;
        embedded = nullptr;
        helper = nullptr;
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
        if (! helper->send (FrameType::evaluate, { idText, "\n", script.toRawUTF8() }) && id != 0)
        {
            const auto tooLarge = idText.size() + 1 + script.getNumBytesAsUTF8() > helperframes::maximumPayloadSize;
            receiveFromHelper ({ FrameType::evaluationResult,
                                 idText + (tooLarge ? "\n0script too large to send to the page" : "\n0the browser helper is not running") });
        }
    }

    void evaluateJavascriptInTrustedPage (const juce::String& script)
    {
        helper->send (FrameType::evaluateIfTrusted, script.toStdString());
    }

    void resized()
    {
        if (embedded != nullptr)
            embedded->setBounds (owner.getLocalBounds());
    }

private:
    //==============================================================================
    // I/O thread
    void receiveFromHelper (Frame frame)
    {
        {
            const std::lock_guard<std::mutex> lock (incomingLock);
            incoming.push_back (std::move (frame));
        }

        triggerAsyncUpdate();
    }

    //==============================================================================
    // message thread
    void handleAsyncUpdate() override
    {
        for (;;)
        {
            Frame frame;

            {
                const std::lock_guard<std::mutex> lock (incomingLock);

                if (incoming.empty())
                    break;

                frame = std::move (incoming.front());
                incoming.pop_front();
            }

            handleFrame (frame);
        }

        if (bridge != nullptr)
            bridge->deliverQueuedAnswers();
    }

    void handleFrame (const Frame& frame)
    {
        switch (frame.type)
        {
            case FrameType::ready:             embed ((unsigned long) juce::String (frame.payload).getLargeIntValue()); break;
            case FrameType::pageMessage:       passOnPageMessage (frame.payload); break;
            case FrameType::evaluationResult:  finishEvaluation (frame.payload); break;

            case FrameType::addUserScript:
            case FrameType::navigate:
            case FrameType::showBlankPage:
            case FrameType::evaluate:
            case FrameType::evaluateIfTrusted:
            case FrameType::quit:
            case FrameType::answer:
            default:
                break;
        }
    }

    void embed (unsigned long windowId)
    {
        embedded = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
        owner.addAndMakeVisible (*embedded);
        resized();
    }

    void passOnPageMessage (const std::string& payload)
    {
        const auto separator = payload.find ('\n');

        if (bridge == nullptr || separator == std::string::npos)
            return;

        // Longer than any message the bridge accepts: not worth a copy. No JSON text holds a
        // raw NUL, and the text would end at one: the helper passes on neither.
        if (payload.size() - separator - 1 > NativeFunctionBridge::maximumMessageSize
            || payload.find ('\0', separator) != std::string::npos)
            return;

        bridge->handlePageMessage (juce::String::fromUTF8 (payload.data(), (int) separator),
                                   juce::String::fromUTF8 (payload.data() + separator + 1, (int) (payload.size() - separator - 1)));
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
            helper->send (FrameType::answer, { generation, "\n", payloadLiteral });
    }

    /** While not on screen the view shows "about:blank", unless told to keep its page. */
    void updatePageForVisibility()
    {
        if (lastUrl.isEmpty())
            return;

        const auto shouldShowPage = keepPageLoadedWhenHidden || owner.isShowing();

        if (shouldShowPage && ! pageLoaded)
            helper->send (FrameType::navigate, lastUrl.toStdString());
        else if (! shouldShowPage && pageLoaded)
            helper->send (FrameType::showBlankPage, {});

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

    std::unique_ptr<NativeFunctionBridge> bridge;
    std::unique_ptr<HelperProcess> helper;
    std::unique_ptr<juce::XEmbedComponent> embedded;

    std::mutex incomingLock;
    std::deque<Frame> incoming; // guarded by incomingLock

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
