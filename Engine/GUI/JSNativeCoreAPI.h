#pragma once
// The native half of the page object Korvanesh, in a page's render process
#include "Common/ErrorReporter.h"
#include "Events/Event.h"

#include "cef/ProcessMessage.h"
#include "cef/V8.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Korvanesh::GUI {

class CefApplication;

//! The native functions of the page extension "Korvanesh/API". Each call becomes a process
//! message to the page's View in the browser process; the View's answers and the engine events
//! that the page listens for come back here and go to the page's callbacks in the context they
//! were given in.
//!
//! Natives (thrown texts in brackets, nothing sent when thrown):
//! - NotifyViewInputStatus (bool), NotifyViewScrollableStatus (bool) ["Invalid arguments passed,
//!   expected: bool"]: sent as they are;
//! - LOnEvent (string, function) ["..., expected: string, function"]: the name is "OnTick" (type
//!   7) or "OnListenUpdate" (type 18) ["No event matched name: " and the name]; a listener, and
//!   "LEvent" [type];
//! - LOnGeneric (string, function): a listener, and "LGeneric" [name]. A page listens to at most
//!   MAX_PAGE_GENERIC_NAMES names of at most MAX_PAGE_GENERIC_NAME_LENGTH characters ["Invalid
//!   arguments passed, a generic event name longer than 256 characters", "Too many generic event
//!   names listened to, a page listens to at most 256"].
//!   A function that already listens for the same events in the same context is not added
//!   again, and the View hears only of the page's first listener for an event type or name, so
//!   that each listener is called once per event;
//! - CallGenericEvent (string, [object]) ["..., expected: string, [object]"]: "CallGenericEvent"
//!   [name, the object's values as a dictionary when given]. Values that pass a page call's
//!   limits are refused whole ["Invalid arguments passed, the values pass the limit of 2000
//!   values or 262144 characters of text"];
//! - Play2DSoundEffect (string): "Play2DSoundEffect" [file];
//! - Play2DSound (string, bool looping, bool startpaused, function oncreated) (a sound that is
//!   neither looping nor paused is refused, "Invalid arguments passed, both boolean parameters are
//!   false": nothing could control it): a request, and "AudioSource" ["new", request id, file,
//!   looping, startpaused]; oncreated gets the sound's proxy or null;
//! - PlayCutscene (string, function onended, [function onerror]): a request, and "PlayCutscene"
//!   ["Play", request id, file];
//! - CancelCutscene (): "PlayCutscene" ["Cancel"].
//! An event name or a file name longer than MAX_PAGE_NAME_LENGTH throws "Invalid arguments
//! passed, a name longer than 4096 characters". Refusals of what passes a page's bounds are also
//! written to the log, at most 50 lines every 10 seconds.
//!
//! Listeners are kept by event type and by generic name, so that an event reaches its listeners
//! without a walk over the others. Render thread only; request ids count up atomically from 1
//! and are never reused.
class JSNativeCoreAPI : public CefV8Handler {
public:
    //! A page callback for engine events (generic, with the event's name) or for the events of
    //! one type
    struct JSListener {
        JSListener(bool generic, EVENT_TYPE type, std::string name, CefRefPtr<CefV8Value> function,
                   CefRefPtr<CefV8Context> context)
            : IsGeneric(generic), EventsType(type), GenericTypeStr(std::move(name)),
              FunctionValueObject(std::move(function)), FunctionsContext(std::move(context)) {}

        const bool IsGeneric;
        //! 0 for generic listeners
        const EVENT_TYPE EventsType;
        //! Empty for event listeners
        const std::string GenericTypeStr;
        const CefRefPtr<CefV8Value> FunctionValueObject;
        const CefRefPtr<CefV8Context> FunctionsContext;
    };

    //! The page API's source text, registered as "Korvanesh/API"
    static const char* const SOURCE;
    static constexpr const char* EXTENSION_NAME = "Korvanesh/API";

    //! Messages go to the browser process through the owner
    explicit JSNativeCoreAPI(CefApplication* owner);

    //! \returns true for the nine natives, also when the call threw; false for any other name
    bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                 const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                 CefString& exception) override;

    //! Every listener of the event's type, in order, gets (type, the integer payload or null)
    void HandleEvent(const Event& event);
    //! Every generic listener of the event's name, in order, gets (name, a live object over the
    //! event's values)
    void HandleGenericEvent(GenericEvent& event);

    //! The engine's answers "AudioSource" and "PlayCutscene" go to the waiting request's
    //! callbacks; unmatched and unknown answers are written to the browser's log, as many as a
    //! page log passes (a page that asks and loads anew leaves its answers unmatched)
    //! \returns false for any other message
    bool HandleProcessMessage(const CefRefPtr<CefProcessMessage>& message);

    //! A script context went: its listeners and requests go, those of other contexts (other
    //! frames and pages of the process) stay. When no context of its page listens any more, the
    //! page's View hears "LEvents" and sends no more events.
    void ClearContextValues(const CefRefPtr<CefV8Context>& context);

    //! Sends the message to the browser process through the frame of the current context (the
    //! page that made the call), else through the owner; nothing once the owner is gone
    void SendProcessMessage(const CefRefPtr<CefProcessMessage>& message);

    //! The owner goes; nothing is sent from now on
    void ForgetOwner() { Owner = nullptr; }

private:
    //! A page call waiting for the engine's answer
    struct PendingRequest {
        CefRefPtr<CefV8Context> Context;
        //! May be empty
        CefRefPtr<CefV8Value> OnError;
        CefRefPtr<CefV8Value> OnSuccess;
        int32_t RequestID;
    };

    using ListenerList = std::vector<std::shared_ptr<JSListener>>;

    //! Adds the listener to the list in the current context, unless the same function already
    //! listens there
    //! \returns true when the page had no listener in the list before, so that its View has to
    //! hear of them
    static bool _AddListener(ListenerList& list, std::shared_ptr<JSListener> listener);
    //! False, with the exception set, when the page may not listen to one more generic name
    bool _MayListenToGeneric(const std::string& name, CefString& exception);
    //! Sets the exception and logs the refusal
    void _Refuse(const std::string& text, CefString& exception);
    //! A new request in the current context
    //! \returns its id
    int32_t _AddRequest(const CefRefPtr<CefV8Value>& onerror,
                        const CefRefPtr<CefV8Value>& onsuccess);
    //! Takes the request out of the pending ones
    //! \returns false when there is none of the id
    bool _TakeRequest(int32_t id, PendingRequest& request);

    //! Sends through the context's frame, else through the owner
    void _SendFrom(const CefRefPtr<CefV8Context>& context,
                   const CefRefPtr<CefProcessMessage>& message);

    void _HandleAudioSourceResponse(const CefRefPtr<CefListValue>& arguments);
    void _HandleCutsceneResponse(const CefRefPtr<CefListValue>& arguments);

    CefApplication* Owner;
    //! The listeners of each event type and of each generic name, in registration order
    std::map<EVENT_TYPE, ListenerList> EventListeners;
    std::unordered_map<std::string, ListenerList> GenericListeners;
    //! The refusals of what passes a page's bounds
    RateLimitedReporter PageLog;
    //! The answers that match no request, in the browser's log
    RateLimitedReporter AnswerLog;
    std::atomic<int32_t> RequestCounter{0};
    std::vector<PendingRequest> PendingRequests;
};

} // namespace Korvanesh::GUI
