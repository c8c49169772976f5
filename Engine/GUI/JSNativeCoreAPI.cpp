/*
 * Carries calls from page script to the browser process and brings events and answers back to the
 * script's functions. Execute checks a native's arguments, keeps the functions passed to it as
 * listeners or as numbered pending requests, and sends a process message. HandleProcessMessage
 * later finds the request by its number and calls the function, while HandleEvent and
 * HandleGenericEvent call the listeners. The listener maps and the request list are shared by the
 * pages of a render process, so entries remember the context they came from. ClearContextValues
 * has to run when a context goes away, or its functions would stay held.
 */
#include "GUI/JSNativeCoreAPI.h"

#include "Common/OutsideText.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/CefApplication.h"
#include "GUI/JSProxies.h"
#include "GUI/PageLimits.h"
#include "GUI/PageLog.h"
#include "GUI/PageMessages.h"

#include <algorithm>

namespace Korvanesh::GUI {
namespace {

//! The page's event names and the engine events they stand for
struct PageEventName {
    const char* Name;
    EVENT_TYPE Type;
};

// Names are compared exactly: "OnTick" finds EVENT_TYPE_TICK, while "ontick" ends in the "No event
// matched name" exception. An event without a row here can't be listened to through ON_EVENT.
constexpr PageEventName PAGE_EVENT_NAMES[] = {
    {"OnListenUpdate", EVENT_TYPE_LISTENERVALUEUPDATED},
    {"OnTick", EVENT_TYPE_TICK},
};

using ValueTest = bool (CefV8Value::*)() const;

//! The argument at the index exists and passes the test
bool Argument(const CefV8ValueList& arguments, size_t index, ValueTest test) {
    // The order of the tests matters: the bounds check guards the indexing, and the null check
    // guards the call through the member pointer. An argument that the page left out therefore
    // just fails the test.
    return index < arguments.size() && arguments[index] && (arguments[index].get()->*test)();
}

//! False, with the exception set, when the first argument (an event name or a file name) is
//! longer than a page may hand over
bool NameFits(const CefV8ValueList& arguments, CefString& exception) {
    // Reads arguments[0] unchecked, so callers first make sure with Argument that it is a string.
    // A name of exactly MAX_PAGE_NAME_LENGTH still fits.
    if (arguments[0]->GetStringValue().length() <= MAX_PAGE_NAME_LENGTH)
        return true;
    exception = "Invalid arguments passed, a name longer than " +
                std::to_string(MAX_PAGE_NAME_LENGTH) + " characters";
    return false;
}

// The index isn't checked here either; the argument must have passed Argument with IsString
// before. The result is UTF-8.
std::string StringArgument(const CefV8ValueList& arguments, size_t index) {
    return arguments[index]->GetStringValue().ToString();
}

CefRefPtr<CefProcessMessage> Message(const char* name) {
    return CefProcessMessage::Create(name);
}

//! Whether a listener registered in the context belongs to the page of the other context; every
//! listener does when there is no other context
bool OfSamePage(const CefRefPtr<CefV8Context>& held, const CefRefPtr<CefV8Context>& context) {
    // Browsers are compared, not contexts, so the frames of one page count together. A held
    // context without a browser matches no page, unless the asking context has no browser either.
    const CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
    const CefRefPtr<CefBrowser> heldBrowser = held ? held->GetBrowser() : nullptr;
    return !browser || (heldBrowser && heldBrowser->IsSame(browser));
}

} // namespace

// PageLog takes what is refused in a page's own calls, AnswerLog the answers that fit no request
// or carry an unknown action.
JSNativeCoreAPI::JSNativeCoreAPI(CefApplication* owner)
    : Owner(owner), PageLog(MakePageLog("JSNativeCoreAPI")),
      AnswerLog(MakePageLog("JSNativeCoreAPI: answers", &BrowserLog())) {}

// Returns true for a native it knows, even when it refuses the arguments: the exception is then
// set and gets thrown in the script. A refusal returns before anything is stored or sent, so a
// failed call leaves no listener, request or message behind. False means that the name is not one
// of these natives.
bool JSNativeCoreAPI::Execute(const CefString& name, CefRefPtr<CefV8Value>,
                              const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
                              CefString& exception) {
    const std::string function = name.ToString();

    if (function == PageNatives::NOTIFY_VIEW_INPUT_STATUS ||
        function == PageNatives::NOTIFY_VIEW_SCROLLABLE_STATUS) {
        if (!Argument(arguments, 0, &CefV8Value::IsBool)) {
            exception = "Invalid arguments passed, expected: bool";
            return true;
        }
        CefRefPtr<CefProcessMessage> message =
            Message(function == PageNatives::NOTIFY_VIEW_INPUT_STATUS
                        ? PageMessages::NOTIFY_VIEW_INPUT_STATUS
                        : PageMessages::NOTIFY_VIEW_SCROLLABLE_STATUS);
        message->GetArgumentList()->SetBool(0, arguments[0]->GetBoolValue());
        SendProcessMessage(message);
        return true;
    }

    if (function == PageNatives::ON_EVENT || function == PageNatives::ON_GENERIC) {
        if (!Argument(arguments, 0, &CefV8Value::IsString) ||
            !Argument(arguments, 1, &CefV8Value::IsFunction)) {
            exception = "Invalid arguments passed, expected: string, function";
            return true;
        }
        if (!NameFits(arguments, exception))
            return true;
        const std::string eventName = StringArgument(arguments, 0);
        // Kept with the function because events arrive later, when this context need not be the
        // current one.
        const CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();

        if (function == PageNatives::ON_GENERIC) {
            // Asked before the map is indexed, since operator[] would leave an empty list behind
            // under a refused name.
            if (!_MayListenToGeneric(eventName, exception))
                return true;
            if (_AddListener(GenericListeners[eventName],
                             std::make_shared<JSListener>(true, static_cast<EVENT_TYPE>(0),
                                                          eventName, arguments[1], context))) {
                // Sent for the page's first listener of the name; later functions for the same
                // name are stored without another message.
                CefRefPtr<CefProcessMessage> message = Message(PageMessages::LISTEN_GENERIC);
                message->GetArgumentList()->SetString(0, eventName);
                SendProcessMessage(message);
            }
            return true;
        }

        const auto* const known = std::find_if(
            std::begin(PAGE_EVENT_NAMES), std::end(PAGE_EVENT_NAMES),
            [&eventName](const PageEventName& entry) { return eventName == entry.Name; });
        if (known == std::end(PAGE_EVENT_NAMES)) {
            exception = "No event matched name: " + eventName;
            return true;
        }
        if (_AddListener(
                EventListeners[known->Type],
                std::make_shared<JSListener>(false, known->Type, "", arguments[1], context))) {
            CefRefPtr<CefProcessMessage> message = Message(PageMessages::LISTEN_EVENT);
            message->GetArgumentList()->SetInt(0, known->Type);
            SendProcessMessage(message);
        }
        return true;
    }

    if (function == PageNatives::CALL_GENERIC_EVENT) {
        // The object may be left out but not passed as null: ("name") is accepted, ("name", null)
        // is refused, because a second argument that is present has to be an object.
        if (!Argument(arguments, 0, &CefV8Value::IsString) ||
            (arguments.size() > 1 && !Argument(arguments, 1, &CefV8Value::IsObject))) {
            exception = "Invalid arguments passed, expected: string, [object]";
            return true;
        }
        if (!NameFits(arguments, exception))
            return true;
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::CALL_GENERIC_EVENT);
        message->GetArgumentList()->SetString(0, StringArgument(arguments, 0));
        if (arguments.size() > 1) {
            // Converted before anything is sent, so a call beyond the limits is refused whole
            // instead of going out with part of its values.
            CefRefPtr<CefDictionaryValue> values = CefDictionaryValue::Create();
            // The conversion said what passed the limits in the log
            if (!JSObjectToDictionary(arguments[1], values, PageLog)) {
                exception = "Invalid arguments passed, the values pass the limit of " +
                            std::to_string(MAX_PAGE_CALL_VALUES) + " values or " +
                            std::to_string(MAX_PAGE_CALL_TEXT) + " characters of text";
                return true;
            }
            message->GetArgumentList()->SetDictionary(1, values);
        }
        SendProcessMessage(message);
        return true;
    }

    if (function == PageNatives::PLAY_2D_SOUND_EFFECT) {
        if (!Argument(arguments, 0, &CefV8Value::IsString)) {
            exception = "Invalid arguments passed, expected: string";
            return true;
        }
        if (!NameFits(arguments, exception))
            return true;
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::PLAY_2D_SOUND_EFFECT);
        message->GetArgumentList()->SetString(0, StringArgument(arguments, 0));
        SendProcessMessage(message);
        return true;
    }

    if (function == PageNatives::PLAY_2D_SOUND) {
        if (!Argument(arguments, 0, &CefV8Value::IsString) ||
            !Argument(arguments, 1, &CefV8Value::IsBool) ||
            !Argument(arguments, 2, &CefV8Value::IsBool) ||
            !Argument(arguments, 3, &CefV8Value::IsFunction)) {
            exception = "Invalid arguments passed, expected: string, bool, bool, function";
            return true;
        }
        if (!NameFits(arguments, exception))
            return true;
        const bool looping = arguments[1]->GetBoolValue();
        const bool startpaused = arguments[2]->GetBoolValue();
        // At least one flag has to be set: (true, false) and (false, true) go on, (false, false)
        // is refused before a request is stored.
        if (!looping && !startpaused) {
            exception = "Invalid arguments passed, both boolean parameters are false";
            return true;
        }

        // Stored before the message leaves, so that the answer can find it by the id in entry 1.
        // There is no error function for a sound; the page's one function gets null when the
        // answer holds no source.
        const int32_t id = _AddRequest(nullptr, arguments[3]);
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::AUDIO_SOURCE);
        CefRefPtr<CefListValue> list = message->GetArgumentList();
        list->SetString(0, PageMessages::AUDIO_SOURCE_NEW);
        list->SetInt(1, id);
        list->SetString(2, StringArgument(arguments, 0));
        list->SetBool(3, looping);
        list->SetBool(4, startpaused);
        SendProcessMessage(message);
        return true;
    }

    if (function == PageNatives::PLAY_CUTSCENE) {
        if (!Argument(arguments, 0, &CefV8Value::IsString) ||
            !Argument(arguments, 1, &CefV8Value::IsFunction) ||
            (arguments.size() > 2 && !Argument(arguments, 2, &CefV8Value::IsFunction))) {
            exception = "Invalid arguments passed, expected: string, function, [function]";
            return true;
        }
        if (!NameFits(arguments, exception))
            return true;
        // The page passes the success function before the optional error function, while
        // _AddRequest takes the error function first. Swapping the two here would compile without
        // complaint.
        const int32_t id = _AddRequest(arguments.size() > 2 ? arguments[2] : nullptr, arguments[1]);
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::PLAY_CUTSCENE);
        message->GetArgumentList()->SetString(0, PageMessages::CUTSCENE_PLAY);
        message->GetArgumentList()->SetInt(1, id);
        message->GetArgumentList()->SetString(2, StringArgument(arguments, 0));
        SendProcessMessage(message);
        return true;
    }

    // Carries no request id. A pending play request isn't touched here; it stays until an answer
    // with its id arrives or its context is cleared.
    if (function == PageNatives::CANCEL_CUTSCENE) {
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::PLAY_CUTSCENE);
        message->GetArgumentList()->SetString(0, PageMessages::CUTSCENE_CANCEL);
        SendProcessMessage(message);
        return true;
    }

    return false;
}

// ------------------------------------ //
void JSNativeCoreAPI::HandleEvent(const Event& event) {
    // Looked up with find, as operator[] would add an empty list for an event that nobody listens
    // to.
    const auto found = EventListeners.find(event.GetType());
    if (found == EventListeners.end())
        return;
    // A callback may register or clear listeners
    const ListenerList listeners = found->second;
    // The copy shares ownership of the listeners, so one that an earlier callback cleared stays
    // alive and is still called in this round. One added meanwhile waits for the next event.
    for (const auto& listener : listeners) {
        // The script function gets the type's number and the event's integer, or null in its place
        // when the event has no integer data.
        const IntegerEventData* data = event.GetIntegerDataForEvent();
        listener->FunctionValueObject->ExecuteFunctionWithContext(
            listener->FunctionsContext, nullptr,
            {CefV8Value::CreateInt(event.GetType()),
             data ? CefV8Value::CreateInt(data->IntegerDataValue) : CefV8Value::CreateNull()});
    }
}

void JSNativeCoreAPI::HandleGenericEvent(GenericEvent& event) {
    const std::string name = event.GetType();
    const auto found = GenericListeners.find(name);
    if (found == GenericListeners.end())
        return;
    // Copied for the same reason as in HandleEvent.
    const ListenerList listeners = found->second;
    for (const auto& listener : listeners) {
        // Built anew in each round, so listeners don't share one script object and a property set
        // on it by the first can't come from a common wrapper.
        CefRefPtr<JSNamedVarsInterceptor> interceptor =
            new JSNamedVarsInterceptor(event.GetVariables());
        CefRefPtr<CefV8Value> values = CefV8Value::CreateObject(interceptor);
        values->SetUserData(interceptor);
        listener->FunctionValueObject->ExecuteFunctionWithContext(
            listener->FunctionsContext, nullptr, {CefV8Value::CreateString(name), values});
    }
}

// Requests and their answers travel under the same message name, and entry 0 of the list tells
// what is meant. False leaves a message with another name to the caller.
bool JSNativeCoreAPI::HandleProcessMessage(const CefRefPtr<CefProcessMessage>& message) {
    const CefString name = message->GetName();
    if (name == CefString(PageMessages::AUDIO_SOURCE)) {
        _HandleAudioSourceResponse(message->GetArgumentList());
        return true;
    }
    if (name == CefString(PageMessages::PLAY_CUTSCENE)) {
        _HandleCutsceneResponse(message->GetArgumentList());
        return true;
    }
    return false;
}

void JSNativeCoreAPI::_HandleAudioSourceResponse(const CefRefPtr<CefListValue>& arguments) {
    const std::string action = arguments->GetString(0).ToString();
    // Checked before the request is taken, so an unknown action leaves the request pending.
    if (action != PageMessages::AUDIO_SOURCE_NEW) {
        AnswerLog.Error("Unknown JSNativeCoreAPI AudioSource response: " +
                        OutsideTextForLog(action));
        return;
    }

    const int32_t id = arguments->GetInt(1);
    PendingRequest request;
    if (!_TakeRequest(id, request)) {
        AnswerLog.Error("JSNativeCoreAPI AudioSource response didn't find request: " +
                        std::to_string(id));
        return;
    }

    const int32_t sourceid = arguments->GetInt(2);
    CefRefPtr<CefV8Value> source;
    // An id of -1 stands for no source and gives the page null. Any other id, say 7, becomes an
    // object whose interceptor is bound to source 7.
    if (sourceid == -1) {
        source = CefV8Value::CreateNull();
    } else {
        CefRefPtr<JSAudioSourceInterceptor> interceptor =
            new JSAudioSourceInterceptor(sourceid, this);
        source = CefV8Value::CreateObject(interceptor);
        source->SetUserData(interceptor);
    }
    request.OnSuccess->ExecuteFunctionWithContext(request.Context, nullptr, {source});
}

void JSNativeCoreAPI::_HandleCutsceneResponse(const CefRefPtr<CefListValue>& arguments) {
    const int32_t id = arguments->GetInt(1);
    PendingRequest request;
    // Taken before the action is looked at, so an answer with a known id ends its request even
    // when the action is unknown. That differs from the audio answers.
    if (!_TakeRequest(id, request)) {
        AnswerLog.Error("JSNativeCoreAPI PlayCutscene response didn't find request: " +
                        std::to_string(id));
        return;
    }

    const std::string action = arguments->GetString(0).ToString();
    if (action == PageMessages::CUTSCENE_FINISHED) {
        request.OnSuccess->ExecuteFunctionWithContext(request.Context, nullptr, {});
    } else if (action == PageMessages::CUTSCENE_ERROR) {
        // The error function is optional in PLAY_CUTSCENE; without one the error text in entry 2
        // is dropped.
        if (request.OnError) {
            request.OnError->ExecuteFunctionWithContext(
                request.Context, nullptr, {CefV8Value::CreateString(arguments->GetString(2))});
        }
    } else {
        AnswerLog.Error("Unknown JSNativeCoreAPI PlayCutscene response: " +
                        OutsideTextForLog(action));
    }
}

// ------------------------------------ //
void JSNativeCoreAPI::ClearContextValues(const CefRefPtr<CefV8Context>& context) {
    const auto inContext = [&context](const CefRefPtr<CefV8Context>& held) {
        return held.get() == context.get();
    };
    // The page's functions may hold values whose release calls back in, so they go last
    ListenerList listeners;
    std::vector<PendingRequest> requests;
    bool pageListens = false;
    // Generic because the two maps have different key types. pageListens gathers over both calls,
    // so a single event listener in another frame of the page is enough to hold back the stop
    // message.
    const auto takeListeners = [&](auto& index) {
        for (auto entry = index.begin(); entry != index.end();) {
            ListenerList& list = entry->second;
            for (auto listener = list.begin(); listener != list.end();) {
                if (inContext((*listener)->FunctionsContext)) {
                    listeners.push_back(std::move(*listener));
                    listener = list.erase(listener);
                } else {
                    pageListens = pageListens || OfSamePage((*listener)->FunctionsContext, context);
                    ++listener;
                }
            }
            // A list that became empty goes together with its key, so the map keeps no names
            // without listeners. Both branches yield the next valid iterator.
            entry = list.empty() ? index.erase(entry) : std::next(entry);
        }
    };
    takeListeners(EventListeners);
    takeListeners(GenericListeners);
    for (auto request = PendingRequests.begin(); request != PendingRequests.end();) {
        if (inContext(request->Context)) {
            requests.push_back(std::move(*request));
            request = PendingRequests.erase(request);
        } else {
            ++request;
        }
    }

    // The context's page tells its View to send no more events once none of its contexts
    // listens
    if (!pageListens) {
        CefRefPtr<CefProcessMessage> message = Message(PageMessages::STOP_LISTENING);
        message->GetArgumentList()->SetBool(0, true);
        // Sent from the context being cleared, which need not be the current one that
        // SendProcessMessage would use.
        _SendFrom(context, message);
    }
}

void JSNativeCoreAPI::SendProcessMessage(const CefRefPtr<CefProcessMessage>& message) {
    _SendFrom(CefV8Context::GetCurrentContext(), message);
}

// Sending through the context's own frame makes the message arrive as coming from that page.
// Without a context or a frame the Owner sends it instead, and without an Owner the message is
// dropped silently.
void JSNativeCoreAPI::_SendFrom(const CefRefPtr<CefV8Context>& context,
                                const CefRefPtr<CefProcessMessage>& message) {
    if (!Owner)
        return;
    // Pages of one render process each have a View of their own
    if (const CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr) {
        frame->SendProcessMessage(PID_BROWSER, message);
        return;
    }
    Owner->SendCustomExtensionMessage(message);
}

// Returns true when the page had no listener in this list before, which tells the caller to send
// the listen message. If page A adds two functions for "OnTick", the first call returns true and
// the second false; page B's first function then returns true again, although the list already
// holds A's.
bool JSNativeCoreAPI::_AddListener(ListenerList& list, std::shared_ptr<JSListener> listener) {
    bool pageListens = false;
    for (const auto& held : list) {
        // The same function from the same context is not stored twice, so it runs once per event.
        if (held->FunctionsContext.get() == listener->FunctionsContext.get() &&
            held->FunctionValueObject->IsSame(listener->FunctionValueObject))
            return false;
        pageListens = pageListens || OfSamePage(held->FunctionsContext, listener->FunctionsContext);
    }
    list.push_back(std::move(listener));
    return !pageListens;
}

// Bounds how many generic names one page can add to the shared map. Call it before touching
// GenericListeners; on false the exception is set and the refusal logged.
bool JSNativeCoreAPI::_MayListenToGeneric(const std::string& name, CefString& exception) {
    // Converted back to a CefString so that characters are counted as in NameFits: "é" has length
    // 1 here but takes two bytes in the std::string.
    if (CefString(name).length() > MAX_PAGE_GENERIC_NAME_LENGTH) {
        _Refuse("Invalid arguments passed, a generic event name longer than " +
                    std::to_string(MAX_PAGE_GENERIC_NAME_LENGTH) + " characters",
                exception);
        return false;
    }

    // The names that the page listens to, counted until the bound
    const CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    const auto ofPage = [&context](const ListenerList& list) {
        return std::any_of(list.begin(), list.end(), [&context](const auto& listener) {
            return OfSamePage(listener->FunctionsContext, context);
        });
    };
    // A name that the page already listens to adds nothing to the count, so further functions for
    // it are accepted even at the limit.
    const auto found = GenericListeners.find(name);
    if (found != GenericListeners.end() && ofPage(found->second))
        return true;
    size_t names = 0;
    for (const auto& listened : GenericListeners) {
        // Names that only other pages listen to are skipped before the increment. With a limit of
        // 3, a page with two names ends the loop at 2 and may add a third; with three names the
        // count reaches 3 and the new one is refused.
        if (ofPage(listened.second) && ++names >= MAX_PAGE_GENERIC_NAMES) {
            _Refuse("Too many generic event names listened to, a page listens to at most " +
                        std::to_string(MAX_PAGE_GENERIC_NAMES),
                    exception);
            return false;
        }
    }
    return true;
}

// The same text goes to the log and to the script. It doesn't end the call, so the caller still
// has to return.
void JSNativeCoreAPI::_Refuse(const std::string& text, CefString& exception) {
    PageLog.Error("JSNativeCoreAPI: " + text);
    exception = text;
}

// Ties the functions to the current context, so it has to be called while the page's script is
// running. A null onerror is allowed and means that errors go unreported to the page.
int32_t JSNativeCoreAPI::_AddRequest(const CefRefPtr<CefV8Value>& onerror,
                                     const CefRefPtr<CefV8Value>& onsuccess) {
    const int32_t id = ++RequestCounter;
    PendingRequests.push_back({CefV8Context::GetCurrentContext(), onerror, onsuccess, id});
    return id;
}

// Hands the request over and removes it; on false the output is left as it was. As the entry is
// gone before the caller runs a page function, that function may start new requests, and a second
// answer with the same id finds nothing.
bool JSNativeCoreAPI::_TakeRequest(int32_t id, PendingRequest& request) {
    const auto found =
        std::find_if(PendingRequests.begin(), PendingRequests.end(),
                     [id](const PendingRequest& pending) { return pending.RequestID == id; });
    if (found == PendingRequests.end())
        return false;
    // Moved out first, because the erase destroys the element that found points to.
    request = std::move(*found);
    PendingRequests.erase(found);
    return true;
}

} // namespace Korvanesh::GUI
