/*
 * Checks the page API from both ends: the tests call its natives in a page's context and read what
 * reaches the browser's client, then send engine messages back and read which page functions ran.
 * PageFixture owns this round trip, with the client's list of messages on one side and the list of
 * recorded calls on the other. Messages move when CefDoMessageLoopWork runs, so Sent and Answer
 * pump it themselves, while a test that navigates has to pump it and then fetch the new context.
 * Expectations are mostly whole texts, so order, request ids and event numbers are checked
 * together with the content.
 */
#include "GUI/JSNativeCoreAPI.h"

#include "Common/DataStoring/NamedVars.h"
#include "Events/Event.h"
#include "GUI/CefApplication.h"
#include "GUI/JSProxies.h"
#include "GUI/PageLimits.h"
#include "GUI/PageMessages.h"
#include "Support/BrowserLibrary.h"
#include "Support/TestApplication.h"

#include "cef/Client.h"
#include "cef/StandIn.h"

#include <SFML/Network/Packet.hpp>
#include <catch2/catch.hpp>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! The browser process's side of a page: records the messages the page sends
class RecordingClient : public CefClient, public CefLifeSpanHandler {
public:
    // CEF asks the client for its handlers, and without this one OnAfterCreated would not be
    // called and Browser would stay null.
    CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
    void OnAfterCreated(CefRefPtr<CefBrowser> browser) override { Browser = browser; }

    bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                  CefRefPtr<CefProcessMessage> message) override {
        // The message itself is kept, and turned into text when a test asks for it. Returning true
        // tells CEF that it was handled.
        Received.push_back(message);
        return true;
    }

    // Null until OnAfterCreated runs, which is why a test requires it after pumping the loop and
    // before using it.
    CefRefPtr<CefBrowser> Browser;
    std::vector<CefRefPtr<CefProcessMessage>> Received;
};

//! The page's script as native code: values, functions that record their calls, the page API's
//! natives called in the page's context, and the engine's messages to the page
class PageFixture {
public:
    // Creation is a request that completes in the message loop, so the browser and its context are
    // looked at after the second round of work. REQUIRE ends the test here if either is absent,
    // since everything later dereferences them.
    PageFixture() {
        CefDoMessageLoopWork();
        REQUIRE(CefBrowserHost::CreateBrowser(windowless(), Client,
                                              "http://korvanesh.invalid/p.html",
                                              CefBrowserSettings(), nullptr, nullptr));
        CefDoMessageLoopWork();
        REQUIRE(Client->Browser);
        Context = CefStandIn::GetMainFrameContext(Client->Browser);
        REQUIRE(Context);
    }

    // The body runs before any member is destroyed, so the browser closes while Library is still
    // there, and the extra work lets the close complete.
    ~PageFixture() {
        Client->Browser->GetHost()->CloseBrowser(true);
        CefDoMessageLoopWork();
    }

    // Static and public because a test that opens a second browser needs the same window settings
    // without a second fixture.
    static CefWindowInfo windowless() {
        CefWindowInfo info;
        info.SetAsWindowless(0);
        return info;
    }

    //! Calls the native; its exception text, empty when it threw nothing
    std::string Call(const std::string& function, const CefV8ValueList& arguments) {
        // Runs in whatever Context holds now, so after a navigation a test must replace Context
        // first. The natives return no value even when they succeed, hence the check that Result
        // is null; the outcome shows in the exception text and in the messages sent.
        const CefStandIn::NativeCall call = CefStandIn::CallNativeFunction(
            Context, GUI::JSNativeCoreAPI::EXTENSION_NAME, function, arguments);
        CHECK(call.Handled);
        CHECK_FALSE(call.Result);
        return call.Exception;
    }

    //! What the page sent since the last call, as text
    std::vector<std::string> Sent() {
        // Messages still under way arrive during this work. The list is emptied afterwards, so a
        // test can also call Sent just to discard what its preparation caused.
        CefDoMessageLoopWork();
        std::vector<std::string> texts;
        for (const auto& message : Client->Received)
            texts.push_back(Korvanesh::Test::Describe(message));
        Client->Received.clear();
        return texts;
    }

    //! A message from the engine, handled at the next work
    void Answer(const CefRefPtr<CefProcessMessage>& message) {
        // Whatever the page sends in reaction stays in Client->Received until the next Sent.
        Client->Browser->GetMainFrame()->SendProcessMessage(PID_RENDERER, message);
        CefDoMessageLoopWork();
    }

    //! A page function that records the texts of its calls' arguments under its name
    CefRefPtr<CefV8Value> Function(const std::string& name) {
        // Makes a new function object at every call, even for the same name. Listeners are told
        // apart by object, so a test about registering the same one twice must keep the returned
        // value. The handler captures this, so it must not run after the fixture is gone.
        return CefV8Value::CreateFunction(
            name, new GUI::JSLambdaFunction([this, name](const CefString&, CefRefPtr<CefV8Value>,
                                                         const CefV8ValueList& arguments,
                                                         CefRefPtr<CefV8Value>&, CefString&) {
                std::string call = name + "(";
                for (size_t i = 0; i < arguments.size(); ++i)
                    call += (i ? ", " : "") + Text(arguments[i]);
                Calls.push_back(call + ")");
                // These references keep the argument objects alive until the next recorded call or
                // an explicit clear, which matters to a test that watches for an object's release.
                LastArguments = arguments;
                // The API must enter the page's context before calling back. This compares with
                // the fixture's Context, so a function meant for another page can't be made here.
                CHECK(CefV8Context::GetCurrentContext() == Context);
                return true;
            }));
    }

    //! A value as a page would print it
    static std::string Text(const CefRefPtr<CefV8Value>& value) {
        // The order of the tests matters at the end: arrays and functions are objects too, so they
        // are recognised before the fallback. Strings get quotes, so the number 1 and the string
        // "1" print differently.
        if (!value || value->IsUndefined())
            return "undefined";
        if (value->IsNull())
            return "null";
        if (value->IsBool())
            return value->GetBoolValue() ? "true" : "false";
        if (value->IsInt())
            return std::to_string(value->GetIntValue());
        if (value->IsString())
            return "\"" + value->GetStringValue().ToString() + "\"";
        if (value->IsArray()) {
            std::string text = "[";
            for (int i = 0; i < value->GetArrayLength(); ++i)
                text += (i ? ", " : "") + Text(value->GetValue(i));
            return text + "]";
        }
        return value->IsFunction() ? "function" : "object";
    }

    //! The page API's lines of the browser's log
    std::string APILog() const {
        // Keeps the lines that name the API, so other log output can't disturb a comparison with
        // the whole text. getline strips the line end, which is put back for each kept line.
        std::string lines;
        std::istringstream log(Library.LogText());
        for (std::string line; std::getline(log, line);) {
            if (line.find("JSNativeCoreAPI") != std::string::npos)
                lines += line + "\n";
        }
        return lines;
    }

    // Declared first, so it is built before the other members and destroyed after them: the
    // client, context and values below let go of their CEF objects while the library session still
    // exists.
    BrowserLibrarySession Library{new GUI::CefApplication()};
    CefRefPtr<RecordingClient> Client = new RecordingClient();
    // Doesn't follow a navigation: it goes on holding the old, then invalid, context until a test
    // assigns the new one.
    CefRefPtr<CefV8Context> Context;
    // Grows through the whole test in call order and is not emptied between answers, so a
    // comparison covers every call so far.
    std::vector<std::string> Calls;
    CefV8ValueList LastArguments;
};

CefRefPtr<CefV8Value> String(const std::string& text) {
    return CefV8Value::CreateString(text);
}

CefRefPtr<CefV8Value> Bool(bool value) {
    return CefV8Value::CreateBool(value);
}

CefRefPtr<CefV8Value> Int(int value) {
    return CefV8Value::CreateInt(value);
}

// Strings come first and numbers after them, under one running index: {"new"} with {2, -1} gives
// "new" at 0, 2 at 1 and -1 at 2. A string that belongs behind a number has to be set by hand
// afterwards.
CefRefPtr<CefProcessMessage> EngineMessage(const std::string& name,
                                           const std::vector<std::string>& strings,
                                           const std::vector<int>& ints) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    size_t index = 0;
    for (const std::string& text : strings)
        message->GetArgumentList()->SetString(index++, text);
    for (const int number : ints)
        message->GetArgumentList()->SetInt(index++, number);
    return message;
}

// Takes any event type with AddDataToPacket, here Event and GenericEvent. The whole packet goes
// into argument 0 as one binary value, so the page's side has to read the fields back in the order
// in which the event wrote them.
template <class T>
CefRefPtr<CefProcessMessage> EventMessage(const char* name, const T& event) {
    sf::Packet packet;
    event.AddDataToPacket(packet);
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    message->GetArgumentList()->SetBinary(
        0, CefBinaryValue::Create(packet.getData(), packet.getDataSize()));
    return message;
}

} // namespace

// Goes through a table of calls that must each throw a given text, and looks at the sent messages
// once at the end, so a native that sent something before refusing would be caught too.
TEST_CASE("The page API's natives refuse bad arguments with their texts and send nothing",
          "[gui][pageapi]") {
    PageFixture page;
    const auto function = page.Function("f");
    const auto object = CefV8Value::CreateObject(nullptr);
    struct Row {
        std::string Native;
        CefV8ValueList Arguments;
        std::string Exception;
    };
    // The rows cover absent, mistyped and swapped arguments as well as arguments of the right
    // types with unusable values. "OnFrame" with a function has the right types and fails at the
    // lookup of the event's name. Play2DSound with three arguments gets the text about types, but
    // with all four and both booleans false it gets a text of its own. PlayCutscene's third
    // argument may be left out, yet must be a function when given.
    std::vector<Row> rows{
        {"NotifyViewInputStatus", {}, "Invalid arguments passed, expected: bool"},
        {"NotifyViewInputStatus", {Int(1)}, "Invalid arguments passed, expected: bool"},
        {"NotifyViewScrollableStatus",
         {String("true")},
         "Invalid arguments passed, expected: bool"},
        {"LOnEvent", {String("OnTick")}, "Invalid arguments passed, expected: string, function"},
        {"LOnEvent",
         {function, String("OnTick")},
         "Invalid arguments passed, expected: string, function"},
        {"LOnEvent", {String("OnFrame"), function}, "No event matched name: OnFrame"},
        {"LOnGeneric",
         {String("Name"), object},
         "Invalid arguments passed, expected: string, function"},
        {"CallGenericEvent", {}, "Invalid arguments passed, expected: string, [object]"},
        {"CallGenericEvent",
         {String("Name"), Int(3)},
         "Invalid arguments passed, expected: string, [object]"},
        {"Play2DSoundEffect", {Bool(true)}, "Invalid arguments passed, expected: string"},
        {"Play2DSound",
         {String("a.wav"), Bool(true), Bool(false)},
         "Invalid arguments passed, expected: string, bool, bool, function"},
        {"Play2DSound",
         {String("a.wav"), Bool(false), Bool(false), function},
         "Invalid arguments passed, both boolean parameters are false"},
        {"PlayCutscene",
         {String("v.mkv")},
         "Invalid arguments passed, expected: string, function, [function]"},
        {"PlayCutscene",
         {String("v.mkv"), function, Int(2)},
         "Invalid arguments passed, expected: string, function, [function]"},
    };
    // A name or file name longer than any is refused before it is sent
    const auto tooLong = String(std::string(GUI::MAX_PAGE_NAME_LENGTH + 1, 'n'));
    // The limit is spelled out here, while the name's length comes from the constant: at a limit
    // of 4096 the name has 4097 characters, one too many.
    const std::string tooLongText = "Invalid arguments passed, a name longer than 4096 characters";
    rows.push_back({"LOnEvent", {tooLong, function}, tooLongText});
    rows.push_back({"LOnGeneric", {tooLong, function}, tooLongText});
    rows.push_back({"CallGenericEvent", {tooLong, object}, tooLongText});
    rows.push_back({"Play2DSoundEffect", {tooLong}, tooLongText});
    rows.push_back({"Play2DSound", {tooLong, Bool(true), Bool(false), function}, tooLongText});
    rows.push_back({"PlayCutscene", {tooLong, function}, tooLongText});
    // A generic name is kept for the page's life: a few hundred characters at most
    rows.push_back({"LOnGeneric",
                    {String(std::string(GUI::MAX_PAGE_GENERIC_NAME_LENGTH + 1, 'g')), function},
                    "Invalid arguments passed, a generic event name longer than 256 characters"});
    // Values past a call's limits are refused whole
    const auto manyKeys = CefV8Value::CreateObject(nullptr);
    // The <= makes one key more than the limit: for 2000 these are k0 to k2000, 2001 values. Their
    // names have five characters at most, about 10,000 together, so it is the number of values
    // that is exceeded and not the 262144 characters of text.
    for (size_t i = 0; i <= GUI::MAX_PAGE_CALL_VALUES; ++i)
        manyKeys->SetValue("k" + std::to_string(i), Int(1));
    rows.push_back({"CallGenericEvent",
                    {String("Name"), manyKeys},
                    "Invalid arguments passed, the values pass the limit of 2000 values or 262144 "
                    "characters of text"});
    for (const Row& row : rows) {
        // Names the row in a failure report, since the checks share one line. CHECK rather than
        // REQUIRE lets the remaining rows run after a failure.
        CAPTURE(row.Native, row.Arguments.size());
        CHECK(page.Call(row.Native, row.Arguments) == row.Exception);
    }
    CHECK(page.Sent().empty());

    // Any other name is not the page API's
    CHECK_FALSE(CefStandIn::CallNativeFunction(page.Context, GUI::JSNativeCoreAPI::EXTENSION_NAME,
                                               "Quit", {})
                    .Handled);
}

// Makes all the calls before reading anything, so the comparison also shows that messages arrive
// in the order of the calls.
TEST_CASE("The page API's natives send their messages", "[gui][pageapi]") {
    PageFixture page;
    const auto function = page.Function("f");
    const auto values = CefV8Value::CreateObject(nullptr);
    values->SetValue("count", Int(2));

    CHECK(page.Call("NotifyViewInputStatus", {Bool(true)}).empty());
    CHECK(page.Call("NotifyViewScrollableStatus", {Bool(false)}).empty());
    // The event's name is turned into its number before sending: "OnTick" goes out as 7 and
    // "OnListenUpdate" as 18.
    CHECK(page.Call("LOnEvent", {String("OnTick"), function}).empty());
    CHECK(page.Call("LOnEvent", {String("OnListenUpdate"), function}).empty());
    CHECK(page.Call("LOnGeneric", {String("Hover"), function}).empty());
    CHECK(page.Call("CallGenericEvent", {String("Clicked")}).empty());
    CHECK(page.Call("CallGenericEvent", {String("Counted"), values}).empty());
    CHECK(page.Call("Play2DSoundEffect", {String("Data/Sound/a.wav")}).empty());
    // Takes request id 1, and the cutscene below takes 2: sounds and cutscenes draw their ids from
    // one counter. The function is not sent; the id is what leads an answer back to it.
    CHECK(page.Call("Play2DSound", {String("Data/Sound/b.wav"), Bool(true), Bool(false), function})
              .empty());
    CHECK(page.Call("PlayCutscene", {String("Data/Videos/v.mkv"), function}).empty());
    CHECK(page.Call("CancelCutscene", {}).empty());

    const std::vector<std::string> sent = page.Sent();
    CHECK(sent == std::vector<std::string>{
                      "NotifyViewInputStatus true",
                      "NotifyViewScrollableStatus false",
                      "LEvent 7",
                      "LEvent 18",
                      "LGeneric \"Hover\"",
                      "CallGenericEvent \"Clicked\"",
                      "CallGenericEvent \"Counted\" {1}",
                      "Play2DSoundEffect \"Data/Sound/a.wav\"",
                      "AudioSource \"new\" 1 \"Data/Sound/b.wav\" true false",
                      "PlayCutscene \"Play\" 2 \"Data/Videos/v.mkv\"",
                      "PlayCutscene \"Cancel\"",
                  });
    // Each is one that a View knows
    for (const std::string& message : sent) {
        // The name is the text before the first space, so PlayCutscene "Cancel" gives
        // PlayCutscene. Without a space find returns npos and substr gives the whole text.
        const std::string name = message.substr(0, message.find(' '));
        CAPTURE(name);
        CHECK(std::find(GUI::PageMessages::FROM_PAGE.begin(), GUI::PageMessages::FROM_PAGE.end(),
                        name) != GUI::PageMessages::FROM_PAGE.end());
    }
}

// Compares the names declared in the script's source with the list of natives, then calls each one
// to see that the handler knows it. A native added in one place and forgotten in another fails
// here.
TEST_CASE("The page API's script declares the natives that its process handles, and no others",
          "[gui][pageapi]") {
    const std::string source = GUI::JSNativeCoreAPI::SOURCE;
    const std::regex declaration(R"(native function (\w+)\()");
    std::vector<std::string> declared;
    // A default-constructed iterator marks the end. The iterators point into source and
    // declaration, so both must be named variables that outlive the loop.
    for (auto match = std::sregex_iterator(source.begin(), source.end(), declaration);
         match != std::sregex_iterator(); ++match)
        declared.push_back((*match)[1]);
    std::vector<std::string> natives(GUI::PageNatives::ALL.begin(), GUI::PageNatives::ALL.end());
    // Sorting makes the comparison independent of the order of declaration, while a name declared
    // twice would still show as a difference.
    std::sort(declared.begin(), declared.end());
    std::sort(natives.begin(), natives.end());
    CHECK(declared == natives);

    PageFixture page;
    // The calls pass no arguments, which most natives refuse with an exception. That still counts
    // as handled, so Handled tells whether the name is known and not whether the call succeeded.
    for (const std::string& native : natives) {
        CAPTURE(native);
        CHECK(CefStandIn::CallNativeFunction(page.Context, GUI::JSNativeCoreAPI::EXTENSION_NAME,
                                             native, {})
                  .Handled);
    }

    // The engine's queries go through the function that both sides' routers are made with
    CHECK(source.find(std::string("window.") + GUI::PageMessages::QUERY_FUNCTION + "({") !=
          std::string::npos);
}

// Registers before sending, then compares all recorded calls at once, so a call that should not
// have happened fails the test just as a lost one does.
TEST_CASE("Engine events reach the page's listeners in order, in their context", "[gui][pageapi]") {
    PageFixture page;
    CHECK(page.Call("LOnEvent", {String("OnTick"), page.Function("tick")}).empty());
    CHECK(page.Call("LOnGeneric", {String("Hover"), page.Function("first")}).empty());
    CHECK(page.Call("LOnGeneric", {String("Hover"), page.Function("second")}).empty());
    CHECK(page.Call("LOnGeneric", {String("Other"), page.Function("other")}).empty());

    page.Answer(EventMessage("OnEvent", Event(EVENT_TYPE_TICK, new IntegerEventData(42))));
    // No function listens to this event, so it must leave no trace in Calls.
    page.Answer(EventMessage("OnEvent", Event(EVENT_TYPE_SHOW, nullptr)));

    NamedVars values;
    // A variable with a single value reads as that value in the page, and one made from a vector
    // reads as an array: "a" becomes 1 and "b" becomes [1, 2].
    values.Add(std::make_shared<NamedVariableList>("a", new VariableBlock(new DataBlock<int>(1))));
    std::vector<VariableBlock*> two{new VariableBlock(new DataBlock<int>(1)),
                                    new VariableBlock(new DataBlock<int>(2))};
    values.Add(std::make_shared<NamedVariableList>("b", two));
    page.Answer(EventMessage("OnGeneric", GenericEvent("Hover", values)));

    // Listeners of the same name run in the order in which they registered. "other" is absent
    // because its name was not the event's.
    CHECK(page.Calls == std::vector<std::string>{"tick(7, 42)", "first(\"Hover\", object)",
                                                 "second(\"Hover\", object)"});

    // The values object answers from the event's values
    REQUIRE(page.LastArguments.size() == 2);
    // The arguments are those of the last callback, "second": the event's name at 0 and the values
    // object at 1.
    const CefRefPtr<CefV8Value> object = page.LastArguments[1];
    const CefRefPtr<CefV8Value> keys = object->GetValue("keys");
    REQUIRE(keys->IsFunction());
    // keys finds the values through the object passed as this, so the function must be executed on
    // the object it is asked about.
    CHECK(PageFixture::Text(keys->ExecuteFunction(object, {})) == "[\"a\", \"b\"]");
    CHECK(PageFixture::Text(object->GetValue("a")) == "1");
    CHECK(PageFixture::Text(object->GetValue("b")) == "[1, 2]");
    CHECK(object->GetValue("c")->IsUndefined());

    CHECK_FALSE(object->SetValue("a", Int(5)));
    CHECK(object->GetException().ToString() == "TODO: Set for JSNamedVarsInterceptor");
    CHECK(PageFixture::Text(object->GetValue("a")) == "1");

    // keys of another object
    CHECK_FALSE(keys->ExecuteFunction(CefV8Value::CreateObject(nullptr), {}));
    CHECK(keys->GetException().ToString() == "'this' has no userdata");
}

// Repeats one registration many times and reads both sides: the messages to the View and the calls
// that a single event causes.
TEST_CASE("A listener registers once however often the page asks, and each event reaches it once",
          "[gui][pageapi]") {
    PageFixture page;
    // Kept in a variable so that the loop registers the same object. A new page.Function("tick")
    // in every round would be a thousand different listeners.
    const auto tick = page.Function("tick");
    for (int i = 0; i < 1000; ++i) {
        page.Call("LOnEvent", {String("OnTick"), tick});
        page.Call("LOnGeneric", {String("Hover"), tick});
    }
    // Another function for the same events is a listener of its own, which the View need not
    // hear of
    CHECK(page.Call("LOnEvent", {String("OnTick"), page.Function("other")}).empty());
    CHECK(page.Call("LOnGeneric", {String("Hover"), page.Function("other")}).empty());
    // After 2002 registrations the View has had two messages, one for each event first listened
    // to.
    CHECK(page.Sent() == std::vector<std::string>{"LEvent 7", "LGeneric \"Hover\""});

    page.Answer(EventMessage("OnEvent", Event(EVENT_TYPE_TICK, new IntegerEventData(1))));
    page.Answer(EventMessage("OnGeneric", GenericEvent("Hover")));
    CHECK(page.Calls == std::vector<std::string>{"tick(7, 1)", "other(7, 1)",
                                                 "tick(\"Hover\", object)",
                                                 "other(\"Hover\", object)"});
}

// Fills the table of generic names to its limit and then tries a known name, a new name and a new
// load of the page.
TEST_CASE("A page listens to a bounded number of generic names, each told to its View once",
          "[gui][pageapi]") {
    PageFixture page;
    // Passes a new function object each time, so listening again to a known name adds a listener
    // rather than repeating one.
    const auto listen = [&](const std::string& name, const std::string& function) {
        return page.Call("LOnGeneric", {String(name), page.Function(function)});
    };
    const auto name = [](size_t index) { return "Name" + std::to_string(index); };
    // REQUIRE stops at the first refusal, since the later checks assume a full table. At a limit
    // of 256 the names are Name0 to Name255, and the next new one is refused.
    for (size_t i = 0; i < GUI::MAX_PAGE_GENERIC_NAMES; ++i)
        REQUIRE(listen(name(i), "f").empty());
    CHECK(page.Sent().size() == GUI::MAX_PAGE_GENERIC_NAMES);

    // A name listened to already takes more functions; a new one is refused
    CHECK(listen(name(0), "g").empty());
    const std::string refused =
        "Too many generic event names listened to, a page listens to at most 256";
    CHECK(listen("Another", "f") == refused);
    // Neither call sends anything: the View knows Name0 already, and the refused name must not be
    // announced.
    CHECK(page.Sent().empty());

    // Events reach the listeners of their name alone
    page.Answer(EventMessage("OnGeneric", GenericEvent(name(0))));
    // The refused registration must not have left its function behind, so this event calls
    // nothing.
    page.Answer(EventMessage("OnGeneric", GenericEvent("Another")));
    CHECK(page.Calls == std::vector<std::string>{"f(\"Name0\", object)", "g(\"Name0\", object)"});

    // A new load of the page listens to nothing, and may listen to new names again
    page.Client->Browser->GetMainFrame()->LoadURL("http://korvanesh.invalid/q.html");
    CefDoMessageLoopWork();
    // The load replaced the context. Without this line the calls below would go to the released
    // one.
    page.Context = CefStandIn::GetMainFrameContext(page.Client->Browser);
    CHECK(page.Sent() == std::vector<std::string>{"LEvents true"});
    CHECK(listen("Another", "f").empty());
    CHECK(page.Sent() == std::vector<std::string>{"LGeneric \"Another\""});
}

// Follows a sound from the request through its methods to its release. The two requests have ids 1
// and 2, and their answers come in reverse order to show that the id, not the order, picks the
// callback.
TEST_CASE("A sound the engine made reaches the page as a live object", "[gui][pageapi]") {
    PageFixture page;
    CHECK(page.Call("Play2DSound",
                    {String("a.wav"), Bool(true), Bool(false), page.Function("created")})
              .empty());
    CHECK(page.Call("Play2DSound",
                    {String("b.wav"), Bool(false), Bool(true), page.Function("failed")})
              .empty());
    page.Sent();

    // The numbers are the request's id and the sound's: -1 means that no sound was made, and its
    // callback gets null. The next answer gives request 1 the sound 4, the number that the later
    // messages carry.
    page.Answer(EngineMessage("AudioSource", {"new"}, {2, -1}));
    page.Answer(EngineMessage("AudioSource", {"new"}, {1, 4}));
    CHECK(page.Calls == std::vector<std::string>{"failed(null)", "created(object)"});
    REQUIRE(page.LastArguments.size() == 1);
    CefRefPtr<CefV8Value> sound = page.LastArguments[0];
    // The fixture's own reference has to go, or the sound would outlive the release at the end of
    // the test and no "destroy" would be sent.
    page.LastArguments.clear();

    // This function is still held when the sound is released below, so holding a method must not
    // keep its sound alive.
    const CefRefPtr<CefV8Value> play = sound->GetValue("Play2D");
    REQUIRE(play->IsFunction());
    CHECK(play->ExecuteFunction(sound, {})->IsUndefined());
    CHECK(sound->GetValue("Pause")->ExecuteFunction(sound, {})->IsUndefined());
    CHECK(page.Sent() ==
          std::vector<std::string>{"AudioSource \"Play2D\" -1 4", "AudioSource \"Pause\" -1 4"});

    // The method on anything but a sound
    struct Row {
        CefRefPtr<CefV8Value> This;
        std::string Exception;
    };
    auto other = CefV8Value::CreateObject(nullptr);
    // Gives the object user data of another class, so the method has to check the type as well as
    // the presence of the data before using it.
    other->SetUserData(new GUI::JSNamedVarsInterceptor(nullptr));
    for (const Row& row :
         std::vector<Row>{{nullptr, "No 'this' passed to function"},
                          {CefV8Value::CreateObject(nullptr), "'this' has no userdata"},
                          {other, "'this' was of wrong type. Excepted JSAudioSourceInterceptor"}}) {
        // ExecuteFunction gives null when the function throws, and the text is then read from the
        // function object.
        CHECK_FALSE(play->ExecuteFunction(row.This, {}));
        CHECK(play->GetException().ToString() == row.Exception);
    }
    CHECK(sound->GetValue("Volume")->IsUndefined());
    // The refused calls and the unknown property must not have reached the engine.
    CHECK(page.Sent().empty());

    // The page's last reference goes: the engine drops the sound
    sound = nullptr;
    CHECK(page.Sent() == std::vector<std::string>{"AudioSource \"destroy\" 4"});
}

// Three requests with ids 1, 2 and 3 are answered in several ways. An answer uses up its request,
// so a second one for the same id finds nothing and is logged.
TEST_CASE("Cutscene answers call the page's callbacks once and unmatched answers are logged",
          "[gui][pageapi]") {
    PageFixture page;
    CHECK(page.Call("PlayCutscene", {String("a.mkv"), page.Function("ended")}).empty());
    CHECK(
        page.Call("PlayCutscene", {String("b.mkv"), page.Function("ended"), page.Function("error")})
            .empty());
    CHECK(page.Call("PlayCutscene", {String("c.mkv"), page.Function("ended")}).empty());

    // Without an error callback an error calls nothing, and the request is gone
    page.Answer(EngineMessage("PlayCutscene", {"Error"}, {1}));
    // Shows that the error before it removed request 1 although it had no callback to run: "ended"
    // is not called, and the log gets the line for 1.
    page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {1}));
    CHECK(page.Calls.empty());

    CefRefPtr<CefProcessMessage> error = EngineMessage("PlayCutscene", {"Error"}, {2});
    // Index 2 follows the answer's kind at 0 and the request's id at 1.
    error->GetArgumentList()->SetString(2, "file doesn't exist");
    page.Answer(error);
    page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {3}));
    // Request 3 is finished by now, and the log reports the request as not found rather than the
    // kind as unknown, so for cutscenes the id is looked up first.
    page.Answer(EngineMessage("PlayCutscene", {"Rewind"}, {3}));
    page.Answer(EngineMessage("AudioSource", {"new"}, {9, 1}));
    // For sounds the kind is judged first: request 9 doesn't exist either, yet the log names
    // "Pause" as unknown.
    page.Answer(EngineMessage("AudioSource", {"Pause"}, {9, 1}));
    CHECK(page.Calls == std::vector<std::string>{"error(\"file doesn't exist\")", "ended()"});

    CHECK(page.APILog() == "[ERROR] JSNativeCoreAPI PlayCutscene response didn't find request: 1\n"
                           "[ERROR] JSNativeCoreAPI PlayCutscene response didn't find request: 3\n"
                           "[ERROR] JSNativeCoreAPI AudioSource response didn't find request: 9\n"
                           "[ERROR] Unknown JSNativeCoreAPI AudioSource response: Pause\n");
}

TEST_CASE("Answers that find no request pass a page log into the browser's log", "[gui][pageapi]") {
    // Its clock is the engine's, which the test moves
    RunningEngine running("PageAnswers");
    PageFixture page;
    // Every line that APILog returns ends with a line break, so counting the breaks counts the
    // lines.
    const auto lines = [&] {
        const std::string log = page.APILog();
        return std::count(log.begin(), log.end(), '\n');
    };

    // A page that asks and loads anew leaves the engine's answers without their requests
    for (int request = 1; request <= 200; ++request)
        page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {request}));
    // The first lines are written and the rest are counted silently. The 150 reported as
    // suppressed below leave 50 of the 200 answers in the log.
    CHECK(lines() == GUI::PAGE_LOG_LINES);

    // Moves the clock far enough for logging to resume. The number of suppressed lines is written
    // when the next line comes, ahead of that line, so one more answer is needed to see it.
    running.Clock.Advance(10'000);
    // A sound's answer goes through the same limit as the cutscenes' before it, which is why it
    // brings out their suppressed count.
    page.Answer(EngineMessage("AudioSource", {"new"}, {201, 7}));
    CHECK(page.APILog().find("[WARNING] JSNativeCoreAPI: answers: suppressed 150 more log lines\n"
                             "[ERROR] JSNativeCoreAPI AudioSource response didn't find request: "
                             "201\n") != std::string::npos);
}

// Leaves one listener and one request open, navigates, and then sends the answers that the old
// page was waiting for.
TEST_CASE("A released context tells the engine and drops every listener and request",
          "[gui][pageapi]") {
    PageFixture page;
    CHECK(page.Call("LOnEvent", {String("OnTick"), page.Function("tick")}).empty());
    CHECK(page.Call("PlayCutscene", {String("a.mkv"), page.Function("ended")}).empty());
    page.Sent();

    // The page navigates: its context goes
    page.Client->Browser->GetMainFrame()->LoadURL("http://korvanesh.invalid/q.html");
    CefDoMessageLoopWork();
    // The fixture still holds a reference to the old context, which keeps the object but not its
    // validity.
    CHECK_FALSE(page.Context->IsValid());
    CHECK(page.Sent() == std::vector<std::string>{"LEvents true"});

    page.Answer(EventMessage("OnEvent", Event(EVENT_TYPE_TICK, new IntegerEventData(1))));
    // This answer finds no request, so it is logged instead of calling a function of the released
    // context.
    page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {1}));
    CHECK(page.Calls.empty());
    CHECK(page.APILog() ==
          "[ERROR] JSNativeCoreAPI PlayCutscene response didn't find request: 1\n");

    // Request ids go on counting in the new context
    page.Context = CefStandIn::GetMainFrameContext(page.Client->Browser);
    CHECK(page.Call("PlayCutscene", {String("b.mkv"), page.Function("ended")}).empty());
    // Had the count begun again at 1, a late answer to the old page's a.mkv would have ended
    // b.mkv.
    CHECK(page.Sent() == std::vector<std::string>{"PlayCutscene \"Play\" 2 \"b.mkv\""});
}

// Both pages share one set of listeners, requests and ids, so releasing one context has to pick
// out its own entries and leave the other page's alone.
TEST_CASE("A released context drops only its own listeners and requests", "[gui][pageapi]") {
    PageFixture page;
    // A second page of the same render process, with a context of its own
    CefRefPtr<RecordingClient> otherClient = new RecordingClient();
    REQUIRE(CefBrowserHost::CreateBrowser(PageFixture::windowless(), otherClient,
                                          "http://korvanesh.invalid/other.html",
                                          CefBrowserSettings(), nullptr, nullptr));
    CefDoMessageLoopWork();
    REQUIRE(otherClient->Browser);
    const CefRefPtr<CefV8Context> other = CefStandIn::GetMainFrameContext(otherClient->Browser);
    REQUIRE(other);

    // The second page's calls are recorded apart because the fixture's functions check for the
    // fixture's context. The functions refer to this vector, so it is declared before them.
    std::vector<std::string> otherCalls;
    const auto otherFunction = [&otherCalls](const std::string& name) {
        return CefV8Value::CreateFunction(
            name,
            new GUI::JSLambdaFunction([&otherCalls, name](const CefString&, CefRefPtr<CefV8Value>,
                                                          const CefV8ValueList&,
                                                          CefRefPtr<CefV8Value>&, CefString&) {
                otherCalls.push_back(name);
                return true;
            }));
    };
    // The first page's cutscene takes id 1 and the second page's takes 2, since the count runs on
    // across pages.
    CHECK(page.Call("LOnEvent", {String("OnTick"), page.Function("tick")}).empty());
    CHECK(page.Call("PlayCutscene", {String("a.mkv"), page.Function("ended")}).empty());
    for (const auto& [function, arguments] : std::vector<std::pair<std::string, CefV8ValueList>>{
             {"LOnEvent", {String("OnTick"), otherFunction("otherTick")}},
             {"PlayCutscene", {String("b.mkv"), otherFunction("otherEnded")}}}) {
        CHECK(CefStandIn::CallNativeFunction(other, GUI::JSNativeCoreAPI::EXTENSION_NAME, function,
                                             arguments)
                  .Handled);
    }
    page.Sent();

    // The other page navigates: its context goes, its View stops sending events, and the first
    // page keeps its listener and request
    otherClient->Received.clear();
    otherClient->Browser->GetMainFrame()->LoadURL("http://korvanesh.invalid/next.html");
    CefDoMessageLoopWork();
    REQUIRE_FALSE(other->IsValid());
    CefDoMessageLoopWork();
    CHECK(page.Sent().empty());
    // REQUIRE, because the next line reads element 0.
    REQUIRE(otherClient->Received.size() == 1);
    CHECK(Describe(otherClient->Received[0]) == "LEvents true");

    page.Answer(EventMessage("OnEvent", Event(EVENT_TYPE_TICK, new IntegerEventData(3))));
    // Id 2 belonged to the page that navigated, so the answer is logged and "otherEnded" stays
    // uncalled. Request 1, answered next, must still find its callback.
    page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {2}));
    page.Answer(EngineMessage("PlayCutscene", {"Finished"}, {1}));
    CHECK(page.Calls == std::vector<std::string>{"tick(7, 3)", "ended()"});
    CHECK(otherCalls.empty());
    CHECK(page.APILog() ==
          "[ERROR] JSNativeCoreAPI PlayCutscene response didn't find request: 2\n");

    // The first page's context goes too: now its View hears that nobody listens
    page.Client->Browser->GetMainFrame()->LoadURL("http://korvanesh.invalid/q.html");
    CefDoMessageLoopWork();
    CHECK(page.Sent() == std::vector<std::string>{"LEvents true"});
    // The fixture's destructor closes its own browser alone, so this one is closed here, while the
    // library session still exists.
    otherClient->Browser->GetHost()->CloseBrowser(true);
    CefDoMessageLoopWork();
}
