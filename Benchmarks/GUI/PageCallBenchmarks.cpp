// What one page call costs at the limits of the values a page may hand over: on the engine's
// main thread, the page View's handling of a "CallGenericEvent" at the limits (the values
// converted and the generic event fired); in the page's process, the copy of the page's values
// when they pass the limits. Beside the main thread's conversion, the same values added one by
// one with NamedVars::Add, which looks each name up, as the conversion did before; and the
// conversion of a page's text between its two forms.
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "GUI/BrowserValueConversions.h"
#include "GUI/CefApplication.h"
#include "GUI/GuiView.h"
#include "GUI/HeadlessEngine.h"
#include "Support/BrowserLibrary.h"
#include "Support/GuiFixture.h"

#include "cef/ProcessMessage.h"
#include "cef/StandIn.h"
#include "cef/String.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Korvanesh;
using Korvanesh::Benchmarks::HeadlessApplication;
using Korvanesh::Benchmarks::TerminalInput;

namespace {

//! A dictionary of the number of int values, each under a key of its own
CefRefPtr<CefDictionaryValue> ManyKeys(int count) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    for (int i = 0; i < count; ++i)
        dictionary->SetInt("key" + std::to_string(i), i);
    return dictionary;
}

//! A dictionary of one text of the length
CefRefPtr<CefDictionaryValue> LongText(size_t length) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    dictionary->SetString("text", std::string(length, 'x'));
    return dictionary;
}

//! The engine without GUI, the browser library's stand-in and a full page View on the local page
//! host, whose messages the benchmark hands it as its page would
class PageCallSetup {
public:
    PageCallSetup() : App(EngineSlot) {
        CefStandIn::Select(true);
        Library.emplace(new GUI::CefApplication());
        Gui.AddFile("Data/gui/page.html", "<html></html>");
        Started = App.Start(&EngineDefinition);
        if (!Manager.Init(&Gui.Renderer, &Gui.MainWindow))
            throw std::runtime_error("the GUI manager does not start");
        CefDoMessageLoopWork();
        Page = boost::intrusive_ptr<GUI::View>(
            new GUI::View(&Manager, &Gui.MainWindow, 1, GUI::VIEW_SECURITYLEVEL_FULL), false);
        Started = Started && Page->Init("http://korvanesh.invalid/Data/gui/page.html", NamedVars());
        CefDoMessageLoopWork();
    }

    ~PageCallSetup() {
        Page->ReleaseResources();
        CefDoMessageLoopWork();
        Page.reset();
        Manager.Release();
        App.ForceRelease();
    }

    bool Send(const CefRefPtr<CefProcessMessage>& message) {
        const CefRefPtr<CefBrowser> browser = Page->GetBrowserHost()->GetBrowser();
        return Page->OnProcessMessageReceived(browser, browser->GetMainFrame(), PID_RENDERER,
                                              message);
    }

    Test::GuiFixture Gui;
    TerminalInput Input;
    std::unique_ptr<Engine> EngineSlot;
    AppDef EngineDefinition;
    HeadlessApplication App;
    std::optional<Test::BrowserLibrarySession> Library;
    bool Started = false;
    Test::TestGuiManager Manager;
    boost::intrusive_ptr<GUI::View> Page;
};

void RunViewCall(benchmark::State& state, const CefRefPtr<CefDictionaryValue>& values) {
    PageCallSetup setup;
    if (!setup.Started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("CallGenericEvent");
    message->GetArgumentList()->SetString(0, "PageCall");
    message->GetArgumentList()->SetDictionary(1, values);
    if (!setup.Send(message)) {
        state.SkipWithError("the View did not take the call");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.Send(message));
}

//! The page View's handling of a page call with the most keys a call may hand over
void BM_PageCallMainThreadKeys(benchmark::State& state) {
    RunViewCall(state, ManyKeys(static_cast<int>(GUI::MAX_PAGE_CALL_VALUES)));
}
BENCHMARK(BM_PageCallMainThreadKeys)->Unit(benchmark::kMillisecond);

//! The same with the longest text a call may hand over
void BM_PageCallMainThreadText(benchmark::State& state) {
    RunViewCall(state, LongText(GUI::MAX_PAGE_CALL_TEXT - 4));
}
BENCHMARK(BM_PageCallMainThreadText)->Unit(benchmark::kMillisecond);

//! The conversions of a page's text between UTF-8 and UTF-16 at the longest text a call may hand
//! over, which every text from a page and to it passes through: plain ASCII, and with a
//! character of two bytes in every eight
void BM_PageTextConversion(benchmark::State& state) {
    std::string text(GUI::MAX_PAGE_CALL_TEXT, 'x');
    if (state.range(0) != 0) {
        for (size_t i = 0; i + 1 < text.size(); i += 8)
            text.replace(i, 2, "\xC3\xA4");
    }
    for (auto _ : state) {
        const CefString converted(text);
        benchmark::DoNotOptimize(converted.ToString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PageTextConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

//! The main thread's conversion alone, and beside it the same values added with NamedVars::Add
//! one by one, which looks up every name (also for 10,000 keys, which pages could hand over
//! before the limits)
void BM_PageCallConversion(benchmark::State& state) {
    const CefRefPtr<CefDictionaryValue> dictionary = ManyKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NamedVars values;
        GUI::CEFDictionaryToNamedVars(dictionary, values);
        benchmark::DoNotOptimize(values.GetVariableCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PageCallConversion)
    ->Arg(1'000)
    ->Arg(static_cast<int64_t>(GUI::MAX_PAGE_CALL_VALUES))
    ->Unit(benchmark::kMillisecond);

void BM_PageCallConversionByLookUps(benchmark::State& state) {
    const CefRefPtr<CefDictionaryValue> dictionary = ManyKeys(static_cast<int>(state.range(0)));
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    for (auto _ : state) {
        NamedVars values;
        for (const CefString& key : keys) {
            values.Add(std::make_shared<NamedVariableList>(
                key.ToString(), new VariableBlock(new DataBlock<int>(dictionary->GetInt(key)))));
        }
        benchmark::DoNotOptimize(values.GetVariableCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PageCallConversionByLookUps)
    ->Arg(1'000)
    ->Arg(static_cast<int64_t>(GUI::MAX_PAGE_CALL_VALUES))
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond);

//! The page's process: the copy of values past the limits, 100,000 keys and an object that holds
//! the object below it twice, thirty levels deep (a thousand million paths)
void BM_PageCallScriptCopyKeys(benchmark::State& state) {
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
    for (int i = 0; i < 100'000; ++i)
        object->SetValue("key" + std::to_string(i), CefV8Value::CreateInt(i));
    for (auto _ : state) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        GUI::JSObjectToDictionary(object, dictionary);
        benchmark::DoNotOptimize(dictionary->GetSize());
    }
}
BENCHMARK(BM_PageCallScriptCopyKeys)->Unit(benchmark::kMillisecond);

void BM_PageCallScriptCopyShared(benchmark::State& state) {
    CefRefPtr<CefV8Value> level = CefV8Value::CreateObject(nullptr);
    for (int i = 0; i < 30; ++i) {
        CefRefPtr<CefV8Value> outer = CefV8Value::CreateObject(nullptr);
        outer->SetValue("left", level);
        outer->SetValue("right", level);
        level = outer;
    }
    for (auto _ : state) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        GUI::JSObjectToDictionary(level, dictionary);
        benchmark::DoNotOptimize(dictionary->GetSize());
    }
}
BENCHMARK(BM_PageCallScriptCopyShared)->Unit(benchmark::kMillisecond);

} // namespace
