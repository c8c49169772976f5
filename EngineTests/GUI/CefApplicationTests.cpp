#include "GUI/CefApplication.h"
#include "GUI/GlobalCEFHandler.h"
#include "GUI/JSNativeCoreAPI.h"
#include "Support/BrowserLibrary.h"
#include "Support/TestLog.h"

#include "cef/StandIn.h"

#include <catch2/catch.hpp>

#include <filesystem>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

// Returns only what the application appended: the arguments past the given ones, which relies on
// new switches being put at the end. With {"--use-views"} argv has 2 entries, so the result is
// read from index 2 on.
std::vector<std::string> SwitchesAfter(const std::vector<std::string>& given,
                                       const std::string& processType) {
    std::vector<const char*> argv{"program"};
    // argv keeps pointers into the given strings, so the loop takes references; with copies each
    // pointer would dangle after its turn.
    for (const std::string& argument : given)
        argv.push_back(argument.c_str());
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromArgv(static_cast<int>(argv.size()), argv.data());

    CefRefPtr<GUI::CefApplication> app = new GUI::CefApplication();
    app->OnBeforeCommandLineProcessing(processType, line);

    std::vector<CefString> result;
    line->GetArgv(result);
    std::vector<std::string> added;
    for (size_t i = argv.size(); i < result.size(); ++i)
        added.push_back(result[i].ToString());
    return added;
}

std::shared_ptr<GUI::CustomExtension>
Extension(const std::string& name, GUI::CustomExtension::HandlerFactoryFunction factory) {
    return std::make_shared<GUI::CustomExtension>(name, "native function " + name + "();", factory,
                                                  nullptr);
}

int NoHandlerCalls = 0;

// Makes no handler but counts its calls, so a test can tell that the factory was found and run
// although nothing comes of it.
CefRefPtr<CefV8Handler> NoHandler(GUI::CefApplication*) {
    ++NoHandlerCalls;
    return nullptr;
}

} // namespace

TEST_CASE("The browser process's command line gets the switches it lacks", "[gui]") {
    using List = std::vector<std::string>;
    // Rows with --enable-gpu get neither of the two switches that turn the GPU off, and rows with
    // --cache-path keep the shader disk cache. A switch that is already there is not added twice,
    // and --top-chrome-md counts as given even without a value.
    const auto [given, added] = GENERATE(table<List, List>({
        {{"--off-screen-rendering-enabled"},
         {"--disable-surfaces", "--disable-gpu", "--disable-gpu-compositing",
          "--disable-gpu-shader-disk-cache"}},
        {{"--off-screen-rendering-enabled", "--enable-gpu", "--cache-path=/c"},
         {"--disable-surfaces"}},
        {{"--off-screen-rendering-enabled", "--disable-pdf-extension", "--enable-gpu",
          "--disable-gpu-shader-disk-cache"},
         {}},
        {{"--use-views"}, {"--top-chrome-md=non-material", "--disable-gpu-shader-disk-cache"}},
        {{"--use-views", "--top-chrome-md", "--cache-path=/c"}, {}},
        {{}, {"--disable-gpu-shader-disk-cache"}},
    }));
    CAPTURE(given);
    // An empty process type is how the library names the browser process itself.
    CHECK(SwitchesAfter(given, "") == added);

    // A render process's line stays as it is
    CHECK(SwitchesAfter(given, "renderer").empty());
}

TEST_CASE("Extensions go to the render process as name, source and where their natives lie",
          "[gui]") {
    CefRefPtr<GUI::CefApplication> app = new GUI::CefApplication();
    app->RegisterCustomExtension(Extension("First", &NoHandler));
    app->RegisterCustomExtension(Extension("Second", nullptr));

    const size_t mark = TestLog().Mark();
    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    app->OnRenderProcessThreadCreated(extraInfo);

    // One count and then three values for each extension: 1 + 2 * 3 = 7. The first starts at index
    // 1, the second at 4.
    REQUIRE(extraInfo->GetSize() == 7);
    CHECK(extraInfo->GetInt(0) == 2);
    CHECK(extraInfo->GetString(1) == CefString("First"));
    CHECK(extraInfo->GetString(2) == CefString("native function First();"));
    // The factory's offset in this program, then the program's path
    const auto place = [&](size_t index) {
        REQUIRE(extraInfo->GetType(index) == VTYPE_BINARY);
        std::string bytes(extraInfo->GetBinary(index)->GetSize(), '\0');
        extraInfo->GetBinary(index)->GetData(bytes.data(), bytes.size(), 0);
        return bytes;
    };
    const std::string first = place(3);
    REQUIRE(first.size() > 8);
    // The first 8 bytes are the offset. The rest is compared as a file and not as text, so another
    // spelling of the same path passes too.
    CHECK(std::filesystem::equivalent(first.substr(8), "/proc/self/exe"));
    CHECK(extraInfo->GetString(4) == CefString("Second"));
    // Without a factory the place is eight zero bytes with no path after them.
    CHECK(place(6) == std::string(8, '\0'));

    // This process finds the factory where it lies
    BrowserLibrarySession session;
    app->OnRenderThreadCreated(extraInfo);
    const int calls = NoHandlerCalls;
    app->OnWebKitInitialized();
    // Only First has a factory, so the count goes up by one and not by two.
    CHECK(NoHandlerCalls == calls + 1);
    const auto extensions = CefStandIn::GetRegisteredExtensions();
    // The page API is at index 0, ahead of the two extensions from the list.
    REQUIRE(extensions.size() == 3);
    CHECK(extensions[1].Name == "First");
    CHECK(session.LogText().empty());

    // The warning comes only once a second extension is sent, and before that extension's own
    // line.
    CHECK(TestLog().LinesSince(mark) ==
          std::vector<std::string>{
              "[INFO] CefApplication: sending extension to renderer process: First",
              "[WARNING] CefApplication: loading multiple extensions, performance might be worse "
              "than with one large extension",
              "[INFO] CefApplication: sending extension to renderer process: Second"});
}

TEST_CASE("The render side registers the extensions it received, without natives it cannot find",
          "[gui]") {
    BrowserLibrarySession session;
    CefRefPtr<GUI::CefApplication> app = new GUI::CefApplication();
    // The received list takes the place of what the application held: this extension is not among
    // the three registered below.
    app->RegisterCustomExtension(Extension("Held before", nullptr));

    CefRefPtr<CefListValue> extraInfo = CefListValue::Create();
    // The count promises three extensions, but the list stops at index 7 with the third one's
    // name; indexes 8 and 9 are missing. That gives "after 2 of 3".
    extraInfo->SetInt(0, 3);
    extraInfo->SetString(1, "Natives");
    extraInfo->SetString(2, "source 1");
    // A place too short to hold an offset
    extraInfo->SetBinary(3, CefBinaryValue::Create("1234", 4));
    extraInfo->SetString(4, "Plain");
    extraInfo->SetString(5, "source 2");
    // Eight zero bytes mean that there are no natives, so this extension causes no error line,
    // unlike the four bytes above.
    extraInfo->SetBinary(6, CefBinaryValue::Create(std::string(8, '\0').data(), 8));
    // The third extension is cut short
    extraInfo->SetString(7, "Cut");

    app->OnRenderThreadCreated(extraInfo);
    app->OnWebKitInitialized();

    // The page API comes first
    auto extensions = CefStandIn::GetRegisteredExtensions();
    REQUIRE(extensions.size() == 3);
    CHECK(extensions[0].Name == "Korvanesh/API");
    CHECK(extensions[0].Code == GUI::JSNativeCoreAPI::SOURCE);
    CHECK(extensions[0].Handler.get() == app->GetPageAPI().get());
    extensions.erase(extensions.begin());
    CHECK(extensions[0].Name == "Natives");
    CHECK(extensions[0].Code == "source 1");
    // A place that cannot be read costs the extension its handler only; its name and source are
    // still registered.
    CHECK_FALSE(extensions[0].Handler);
    CHECK(extensions[1].Name == "Plain");
    CHECK(session.LogText() ==
          "[ERROR] Handler ptr read fail\n"
          "[ERROR] CefApplication: the extension list ends after 2 of 3 extensions\n");

    // Registered once, then forgotten
    app->OnWebKitInitialized();
    CHECK(CefStandIn::GetRegisteredExtensions().size() == 3);
}
