// The page API in a page's render process: what page script hands the natives and the query
// function (values of any kind, nested objects and arrays that may contain themselves or hold
// one object many times over, wide ones and long texts), and the engine's answers and events to
// the page, in any order. The natives take the nine names and no other, nothing fails, a call
// hands the engine no more values than the limits allow and one past them hands over nothing,
// and the View hears of each event that the page listens to once, of no more generic names than
// a page may listen to, and of none longer than a page may name.
#include "FuzzSupport.h"

#include "GUI/BrowserValueConversions.h"
#include "GUI/CefApplication.h"
#include "GUI/JSNativeCoreAPI.h"
#include "GUI/PageLimits.h"
#include "GUI/PageMessages.h"

#include "cef/App.h"
#include "cef/Client.h"
#include "cef/StandIn.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Fuzz;

namespace {

const auto& NATIVES = GUI::PageNatives::ALL;
constexpr size_t NATIVE_COUNT = GUI::PageNatives::ALL.size();

//! The View's messages to the page, then the query router's
const std::string_view ANSWERS[] = {
    GUI::PageMessages::AUDIO_SOURCE, GUI::PageMessages::PLAY_CUTSCENE, GUI::PageMessages::ON_EVENT,
    GUI::PageMessages::ON_GENERIC, GUI::PageMessages::QUERY_FUNCTION};
constexpr size_t ANSWER_COUNT = sizeof(ANSWERS) / sizeof(ANSWERS[0]);

//! The values a list or dictionary holds, nested ones and their own included, and the
//! characters of their keys and texts
struct ValueCount {
    size_t Values = 0;
    size_t Text = 0;

    void Add(const CefRefPtr<CefListValue>& list) {
        for (size_t i = 0; i < list->GetSize(); ++i)
            Entry(*list, i);
    }
    void Add(const CefRefPtr<CefDictionaryValue>& dictionary) {
        CefDictionaryValue::KeyList keys;
        dictionary->GetKeys(keys);
        for (const CefString& key : keys) {
            Text += key.length();
            Entry(*dictionary, key);
        }
    }

private:
    template <class Container, class Key>
    void Entry(const Container& container, const Key& key) {
        ++Values;
        switch (container.GetType(key)) {
        case VTYPE_STRING:
            Text += container.GetString(key).length();
            break;
        case VTYPE_LIST:
            Add(container.GetList(key));
            break;
        case VTYPE_DICTIONARY:
            Add(container.GetDictionary(key));
            break;
        default:
            break;
        }
    }
};

//! The browser process's side: takes every message, checking the values a call hands over and
//! that the page's View hears of each event once
class SilentClient : public CefClient, public CefLifeSpanHandler {
public:
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { Browser = browser; }
    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        const std::string name = message->GetName().ToString();
        const CefRefPtr<CefListValue> arguments = message->GetArgumentList();
        if (name == GUI::PageMessages::CALL_GENERIC_EVENT)
            ++GenericCalls;
        if (name == GUI::PageMessages::CALL_GENERIC_EVENT &&
            arguments->GetType(1) == VTYPE_DICTIONARY) {
            ValueCount count;
            count.Add(arguments->GetDictionary(1));
            Expect(count.Values <= GUI::MAX_PAGE_CALL_VALUES &&
                       count.Text <= GUI::MAX_PAGE_CALL_TEXT,
                   "a page call hands over no more than the limits");
        } else if (name == GUI::PageMessages::LISTEN_EVENT) {
            Expect(Listened.insert(std::to_string(arguments->GetInt(0))).second,
                   "the View hears of an event type once");
        } else if (name == GUI::PageMessages::LISTEN_GENERIC) {
            const CefString generic = arguments->GetString(0);
            Expect(generic.length() <= GUI::MAX_PAGE_GENERIC_NAME_LENGTH,
                   "the View hears of no generic name longer than a page may listen to");
            Expect(Listened.insert("generic " + generic.ToString()).second,
                   "the View hears of a generic event once");
            Expect(++ListenedGenerics <= GUI::MAX_PAGE_GENERIC_NAMES,
                   "the View hears of no more generic names than a page may listen to");
        } else if (name == GUI::PageMessages::STOP_LISTENING) {
            Listened.clear();
            ListenedGenerics = 0;
        }
        return true;
    }

    CefRefPtr<CefBrowser> Browser;
    std::set<std::string> Listened;
    size_t ListenedGenerics = 0;
    //! The page's calls of generic events that reached the engine
    size_t GenericCalls = 0;
};

//! Texts of the page's values and names are shorter than 32 bytes
constexpr size_t SHORT_TEXT = 32;
//! The long texts grow in steps of 8 KiB, up to just past the text a call takes, which all of an
//! input's long texts share
constexpr size_t LONG_TEXT_STEP = 8192;
constexpr size_t LONG_TEXT = GUI::MAX_PAGE_CALL_TEXT + LONG_TEXT_STEP;

//! The page's values and calls, read from the input
class PageScript : public ByteReader {
public:
    PageScript(const uint8_t* data, size_t size) : ByteReader(data, size) {}

    ~PageScript() {
        // Objects that hold each other would outlive the input; a page's collector frees them
        Objects.insert(Objects.end(), Received.begin(), Received.end());
        for (const auto& object : Objects) {
            std::vector<CefString> keys;
            object->GetKeys(keys);
            // The last first, which the values find at once
            for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                object->DeleteValue(*key);
        }
    }

    //! A value of any kind; objects may be ones made before, so that they contain themselves.
    //! Kinds from 220 on are the large ones: a wide object or array holding one value many
    //! times, a long text, and an object holding the object made before it twice. The wide ones
    //! and the input's long texts together stay within what a call takes, or just past it.
    CefRefPtr<CefV8Value> Value(int depth = 0) {
        const uint8_t kind = Byte();
        if (kind >= 220)
            return LargeValue(kind, depth);
        switch (kind % 11) {
        case 0:
            return CefV8Value::CreateUndefined();
        case 1:
            return CefV8Value::CreateNull();
        case 2:
            return CefV8Value::CreateBool(Byte() % 2 == 1);
        case 3:
            return CefV8Value::CreateInt(Int());
        case 4: {
            const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(Int())) << 32 |
                                  static_cast<uint32_t>(Int());
            double number = 0;
            std::memcpy(&number, &bits, sizeof(number));
            return Byte() % 2 ? CefV8Value::CreateDouble(number) : CefV8Value::CreateDate(number);
        }
        case 5:
            return CefV8Value::CreateString(Text(SHORT_TEXT));
        case 6:
        case 7: {
            const bool array = Byte() % 2 == 1;
            CefRefPtr<CefV8Value> made =
                array ? CefV8Value::CreateArray(0) : CefV8Value::CreateObject(nullptr);
            Objects.push_back(made);
            const int count = depth < 4 ? Byte() % 5 : 0;
            for (int i = 0; i < count && !Empty(); ++i) {
                if (array)
                    made->SetValue(i, Value(depth + 1));
                else
                    made->SetValue(Text(SHORT_TEXT), Value(depth + 1));
            }
            return made;
        }
        case 8:
            if (!Objects.empty())
                return Objects[Byte() % Objects.size()];
            return CefV8Value::CreateUndefined();
        case 9:
            if (!Received.empty())
                return Received[Byte() % Received.size()];
            return CefV8Value::CreateNull();
        default: {
            // Kept, so that the page can hand the same function again
            CefRefPtr<CefV8Value> made = Callback();
            Objects.push_back(made);
            return made;
        }
        }
    }

    CefRefPtr<CefV8Value> LargeValue(uint8_t kind, int depth) {
        switch (kind % 3) {
        case 0: {
            const bool array = Byte() % 2 == 1;
            // Just past the limit of values a call takes, which is all it needs to show
            const int high = Byte();
            const int count =
                (high << 8 | Byte()) % (static_cast<int>(GUI::MAX_PAGE_CALL_VALUES) + 100);
            CefRefPtr<CefV8Value> made =
                array ? CefV8Value::CreateArray(0) : CefV8Value::CreateObject(nullptr);
            Objects.push_back(made);
            const CefRefPtr<CefV8Value> element =
                depth < 4 ? Value(depth + 1) : CefV8Value::CreateNull();
            for (int i = 0; i < count; ++i) {
                if (array)
                    made->SetValue(i, element);
                else
                    made->SetValue(std::to_string(i), element);
            }
            return made;
        }
        case 1: {
            // Up to just past the text a call takes, in steps of 8 KiB, and no more than that
            // over the whole input: longer texts, or more of them, would only make the page's
            // work, and this harness's, longer
            const size_t wanted = Byte() % (LONG_TEXT / LONG_TEXT_STEP + 1) * LONG_TEXT_STEP;
            const size_t length = std::min(wanted, LongTextLeft);
            LongTextLeft -= length;
            return CefV8Value::CreateString(std::string(length, 'x'));
        }
        default: {
            CefRefPtr<CefV8Value> made = CefV8Value::CreateObject(nullptr);
            if (!Objects.empty()) {
                made->SetValue("left", Objects.back());
                made->SetValue("right", Objects.back());
            }
            Objects.push_back(made);
            return made;
        }
        }
    }

    //! A page function that keeps what it is given
    CefRefPtr<CefV8Value> Callback() {
        class Keeper : public CefV8Handler {
        public:
            explicit Keeper(PageScript& script) : Script(script) {}
            bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                         CefRefPtr<CefV8Value>&, CefString&) override {
                for (const auto& argument : arguments) {
                    if (argument && argument->IsObject())
                        Script.Received.push_back(argument);
                }
                return true;
            }

        private:
            PageScript& Script;
        };
        return CefV8Value::CreateFunction("callback", new Keeper(*this));
    }

    CefV8ValueList Arguments() {
        CefV8ValueList arguments;
        const int count = Byte() % 5;
        for (int i = 0; i < count && !Empty(); ++i)
            arguments.push_back(Value());
        return arguments;
    }

    //! An engine message's arguments: texts, ints, bools or bytes
    void MessageArguments(const CefRefPtr<CefListValue>& list) {
        const int count = Byte() % 5;
        for (int i = 0; i < count && !Empty(); ++i) {
            switch (Byte() % 4) {
            case 0:
                list->SetString(i, Text(SHORT_TEXT));
                break;
            case 1:
                list->SetInt(i, Int());
                break;
            case 2:
                list->SetBool(i, Byte() % 2 == 1);
                break;
            default: {
                const std::string bytes = Text(SHORT_TEXT);
                list->SetBinary(i, CefBinaryValue::Create(bytes.data(), bytes.size()));
            }
            }
        }
    }

    std::vector<CefRefPtr<CefV8Value>> Objects;
    std::vector<CefRefPtr<CefV8Value>> Received;

private:
    //! The characters that the input's long texts may still have together
    size_t LongTextLeft = LONG_TEXT;
};

CefWindowInfo Windowless() {
    CefWindowInfo info;
    info.SetAsWindowless(0);
    return info;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CefSettings settings;
    settings.log_file = "/dev/null";
    // The page API's natives are called directly, as page script would, in the stand-in
    CefStandIn::Select(true);
    if (!CefInitialize(CefMainArgs(), settings, new GUI::CefApplication(), nullptr))
        std::abort();
    CefDoMessageLoopWork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CefRefPtr<SilentClient> client = new SilentClient();
    CefBrowserHost::CreateBrowser(Windowless(), client, "http://korvanesh.invalid/page.html",
                                  CefBrowserSettings(), nullptr, nullptr);
    CefDoMessageLoopWork();
    const CefRefPtr<CefV8Context> context = CefStandIn::GetMainFrameContext(client->Browser);
    Expect(context != nullptr, "every page has a context");

    {
        PageScript script(data, size);
        for (int step = 0; step < 32 && !script.Empty(); ++step) {
            switch (script.Byte() % 4) {
            case 0: {
                const uint8_t pick = script.Byte();
                const std::string name = pick % 16 < NATIVE_COUNT ? std::string(NATIVES[pick % 16])
                                                                  : script.Text(SHORT_TEXT);
                const size_t calls = client->GenericCalls;
                const CefStandIn::NativeCall call = CefStandIn::CallNativeFunction(
                    context, GUI::JSNativeCoreAPI::EXTENSION_NAME, name, script.Arguments());
                bool native = false;
                for (const std::string_view known : NATIVES)
                    native = native || name == known;
                Expect(call.Handled == native, "the natives take their own names only");
                if (name == GUI::PageNatives::CALL_GENERIC_EVENT) {
                    CefDoMessageLoopWork();
                    Expect(client->GenericCalls == calls + (call.Exception.empty() ? 1 : 0),
                           "a generic event reaches the engine unless the call threw");
                }
                break;
            }
            case 1: {
                const uint8_t pick = script.Byte();
                CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(
                    pick % 8 < ANSWER_COUNT ? std::string(ANSWERS[pick % 8])
                                            : script.Text(SHORT_TEXT));
                script.MessageArguments(message->GetArgumentList());
                client->Browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
                CefDoMessageLoopWork();
                break;
            }
            case 2: {
                const CefRefPtr<CefV8Value> query = context->GetGlobal()->GetValue(
                    script.Byte() % 2 ? "cefQuery" : "cefQueryCancel");
                query->ExecuteFunctionWithContext(context, nullptr, script.Arguments());
                break;
            }
            default: {
                // A proxy's method, on whatever this the page passes
                if (script.Received.empty())
                    break;
                const CefRefPtr<CefV8Value> object =
                    script.Received[script.Byte() % script.Received.size()];
                const std::string property = script.Byte() % 2 ? "Play2D" : script.Text(SHORT_TEXT);
                const CefRefPtr<CefV8Value> value = object->GetValue(property);
                if (value && value->IsFunction())
                    value->ExecuteFunctionWithContext(context, script.Value(), {});
                object->SetValue(property, script.Value());
            }
            }
        }
        CefDoMessageLoopWork();
    }

    client->Browser->GetHost()->CloseBrowser(true);
    CefDoMessageLoopWork();
    return 0;
}
