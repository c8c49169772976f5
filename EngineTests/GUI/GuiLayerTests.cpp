/*
 * Exercises the layer base, the widget layer, the lambda delegate slot and the video widget
 * through their public calls. Small test classes append a word to a vector for the hooks they
 * receive, and the tests compare that vector, reference counts and overlays with the expected
 * order. Objects are created through Make, so a pointer going away or being reset is itself one of
 * the steps under test. Log checks take a mark before a step and look just at the lines after it.
 * The video tests move a test player by hand with ReachEnd instead of waiting for a real clip.
 */
#include "Common/Exceptions.h"
#include "GUI/GuiLayer.h"
#include "GUI/LambdaDelegateSlot.h"
#include "GUI/VideoPlayerWidget.h"
#include "GUI/WidgetLayer.h"

#include "Support/ChildProcess.h"
#include "Support/GuiFixture.h"
#include "Support/TestLog.h"

#include <catch2/catch.hpp>

#include <functional>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Test;

namespace {

//! Notes every hook that the layer base calls
class NotingLayer : public GUI::Layer {
public:
    NotingLayer(GUI::GuiManager* owner, Window* window, std::vector<std::string>& calls)
        : Layer(owner, window, 0), Calls(calls) {}

protected:
    void _DoReleaseResources() override { Calls.push_back("release"); }
    void _OnWindowResized() override { Calls.push_back("resized"); }
    void _OnFocusChanged() override {
        // Reads the state back from the layer, so an expected "focus on" also proves that the base
        // stores the new focus before it calls this hook.
        Calls.push_back(std::string("focus ") + (IsFocused() ? "on" : "off"));
    }

private:
    // Held by reference: the vector must be declared before the layer so that it outlives it.
    std::vector<std::string>& Calls;
};

//! Notes when its container takes it and lets it go
class NotingWidget : public GUI::Widget {
public:
    NotingWidget(std::string name, std::vector<std::string>& calls)
        : Name(std::move(name)), Calls(calls) {}

    void Tick() override {}
    void OnAddedToContainer(GUI::WidgetLayer*) override { Calls.push_back("added " + Name); }
    void OnRemovedFromContainer(GUI::WidgetLayer*) override { Calls.push_back("removed " + Name); }

private:
    const std::string Name;
    std::vector<std::string>& Calls;
};

// Gives the caller the object's first reference. A new object already counts one, and passing
// false makes the pointer adopt it. With the default of true the count would begin at 2, the
// object would never be freed, and the reference counts checked below would be one too high.
template <class T, class... Args>
boost::intrusive_ptr<T> Make(Args&&... args) {
    return boost::intrusive_ptr<T>(new T(std::forward<Args>(args)...), false);
}

} // namespace

TEST_CASE("A layer tells its hooks about changes of focus only, starting with every input",
          "[gui]") {
    GuiFixture fixture;
    std::vector<std::string> calls;
    const auto layer = Make<NotingLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, calls);

    CHECK(layer->GetInputMode() == GUI::INPUT_MODE_ALL_INPUT);
    CHECK(layer->GetGuiManager() == fixture.MainWindow.GetGui());
    CHECK(layer->GetWindow() == &fixture.MainWindow);

    // A layer starts without focus, so this first call changes nothing and notes nothing. The
    // repeated true below is dropped as well, which is why four calls leave two focus entries.
    layer->NotifyFocusUpdate(false);
    layer->NotifyFocusUpdate(true);
    layer->NotifyFocusUpdate(true);
    layer->NotifyFocusUpdate(false);
    layer->NotifyWindowResized();
    layer->ReleaseResources();
    CHECK(calls == std::vector<std::string>{"focus on", "focus off", "resized", "release"});

    layer->SetInputMode(GUI::INPUT_MODE_NO_INPUT);
    CHECK(layer->GetInputMode() == GUI::INPUT_MODE_NO_INPUT);

    const auto other = Make<NotingLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, calls);
    CHECK(other->GetID() != layer->GetID());
}

TEST_CASE("A layer without an owner or a window ends the process", "[gui][fatal]") {
    // The window is null in both rows, so the first row also shows that the owner is checked
    // before the window. The messages stop at the bracket before the line number, so edits to the
    // engine file do not break them.
    const auto [withOwner, message] = GENERATE(table<bool, std::string>({
        {false, "Layer has no owner, at: Engine/GUI/GuiLayer.cpp("},
        {true, "Layer has no window, at: Engine/GUI/GuiLayer.cpp("},
    }));

    // The binding is copied under its own name because a lambda cannot capture a structured
    // binding directly before C++20.
    const ChildResult result = RunInChildProcess([withOwner = withOwner] {
        IDFactory ids;
        GUI::GuiManager manager;
        // Nobody keeps the pointer, as the process is expected to end inside the constructor.
        new GUI::Layer(withOwner ? &manager : nullptr, nullptr, 0);
    });
    CHECK(result.Signalled);
    CHECK(result.Output.find(message) != std::string::npos);
}

TEST_CASE("A widget layer holds each widget once and lets them go newest first", "[gui]") {
    GuiFixture fixture;
    std::vector<std::string> calls;
    // Not const, unlike the layers in the other tests, because the Destruction section resets it.
    auto layer = Make<GUI::WidgetLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, 3);
    const auto a = Make<NotingWidget>("A", calls);
    const auto b = Make<NotingWidget>("B", calls);
    const auto c = Make<NotingWidget>("C", calls);

    const size_t mark = TestLog().Mark();
    layer->AddWidget(a);
    layer->AddWidget(b);
    // The repeat is refused with a log line, not an exception. It must change neither the count
    // nor the references.
    layer->AddWidget(a);
    layer->AddWidget(c);
    CHECK(layer->GetWidgetCount() == 3);
    // One reference is the test's and one is the layer's. A third would mean that the refused
    // repeat was kept too.
    CHECK(a->GetRefCount() == 2);
    const auto lines = TestLog().LinesSince(mark);
    REQUIRE(lines.size() == 1);
    CHECK(lines[0].find("WidgetLayer: AddWidget: trying to add the same widget again") !=
          std::string::npos);

    // Catch2 runs the whole test again for each section, so the three ways to empty a layer start
    // from the same three widgets and must give the same calls.
    SECTION("RemoveAllWidgets") {
        layer->RemoveAllWidgets();
    }
    SECTION("ReleaseResources") {
        layer->ReleaseResources();
    }
    SECTION("Destruction") {
        layer.reset();
    }

    CHECK(calls == std::vector<std::string>{"added A", "added B", "added C", "removed C",
                                            "removed B", "removed A"});
    // The layer has given up its reference, whichever way it was emptied.
    CHECK(a->GetRefCount() == 1);
}

TEST_CASE("A widget layer removes the newest entry of a widget and logs one it does not hold",
          "[gui]") {
    GuiFixture fixture;
    std::vector<std::string> calls;
    const auto layer = Make<GUI::WidgetLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, 0);
    const auto a = Make<NotingWidget>("A", calls);
    const auto b = Make<NotingWidget>("B", calls);
    layer->AddWidget(a);
    layer->AddWidget(b);

    // Takes out the older of the two widgets, so removal must search by pointer and not just drop
    // the last entry.
    layer->RemoveWidget(a.get());
    CHECK(layer->GetWidgetCount() == 1);

    const size_t mark = TestLog().Mark();
    // The widget is alive but no longer held here. The layer must log this, keep B and not call
    // the removal hook again.
    layer->RemoveWidget(a.get());
    CHECK(TestLog().HasLineContaining(
        "WidgetLayer: RemoveWidget: this container has no specified widget", mark));
    CHECK(layer->GetWidgetCount() == 1);
    CHECK(calls == std::vector<std::string>{"added A", "added B", "removed A"});

    CHECK_THROWS_AS(layer->AddWidget(nullptr), InvalidArgument);
}

TEST_CASE("A lambda delegate slot calls its function with the delegate's values", "[gui]") {
    Delegate delegate;
    std::vector<const NamedVars*> seen;
    // The pointer made here is a temporary, so the delegate's own reference keeps the slot alive
    // until Call.
    delegate.Register(Make<LambdaDelegateSlot>(
        [&](const boost::intrusive_ptr<NamedVars>& values) { seen.push_back(values.get()); }));

    const auto values = Make<NamedVars>();
    delegate.Call(values);
    // Compares addresses: the function must get the very object passed to Call, not a copy.
    CHECK(seen == std::vector<const NamedVars*>{values.get()});

    // An empty function is accepted when the slot is built and shows up when the slot is called.
    LambdaDelegateSlot empty(nullptr);
    CHECK_THROWS_AS(empty.OnCalled(values), std::bad_function_call);
}

TEST_CASE("A video widget ends each successful Play once and shows the video meanwhile", "[gui]") {
    GuiFixture fixture;
    auto record = std::make_shared<TestVideoPlayer::Record>();
    auto owned = std::make_unique<TestVideoPlayer>(record, true);
    // Taken before the move below. The widget then owns the player, but the object stays where it
    // is, so the reference holds as long as the widget keeps it.
    TestVideoPlayer& player = *owned;
    const auto widget = GUI::VideoPlayerWidget::Create(std::move(owned));
    const auto layer = Make<GUI::WidgetLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, 0);
    layer->AddWidget(widget);

    int ends = 0;
    widget->SetEndCallback([&] { ++ends; });

    // Nothing has played yet, so this Stop must not count as an end.
    widget->Stop();
    CHECK(ends == 0);

    REQUIRE(widget->Play("clip.mkv"));
    CHECK(widget->IsPlaying());
    CHECK(fixture.NextFrameOverlays() ==
          std::vector<std::shared_ptr<bs::ct::Texture>>{player.Texture->getCore()});

    SECTION("Stopped") {
        widget->Stop();
        CHECK(ends == 1);
        // The player reports its end after the widget was already stopped. The count checked below
        // must stay at 1.
        player.ReachEnd();
        CHECK(record->Calls == std::vector<std::string>{"stop", "play clip.mkv", "stop", "stop"});
    }
    SECTION("At its end") {
        player.ReachEnd();
        CHECK(ends == 1);
        // The reverse order of the section above: a Stop after the natural end adds no second one.
        widget->Stop();
    }
    CHECK(ends == 1);
    CHECK_FALSE(widget->IsPlaying());
    CHECK(fixture.NextFrameOverlays().empty());

    // The next Play ends once again
    REQUIRE(widget->Play("clip.mkv"));
    player.ReachEnd();
    CHECK(ends == 2);
}

TEST_CASE("A video widget that cannot play stays idle and shows nothing", "[gui]") {
    GuiFixture fixture;
    // The false makes the test player refuse to play.
    const auto widget = GUI::VideoPlayerWidget::Create(
        std::make_unique<TestVideoPlayer>(std::make_shared<TestVideoPlayer::Record>(), false));
    const auto layer = Make<GUI::WidgetLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, 0);
    layer->AddWidget(widget);
    int ends = 0;
    widget->SetEndCallback([&] { ++ends; });

    CHECK_FALSE(widget->Play("broken.mkv"));
    CHECK_FALSE(widget->IsPlaying());
    // A Play that failed has nothing to end, so stopping afterwards must not reach the callback.
    widget->Stop();
    CHECK(ends == 0);
    CHECK(fixture.NextFrameOverlays().empty());

    CHECK_THROWS_AS(GUI::VideoPlayerWidget::Create(nullptr), InvalidArgument);
}

TEST_CASE("A video widget outside a layer still ends, also after its layer is gone", "[gui]") {
    GuiFixture fixture;
    auto owned =
        std::make_unique<TestVideoPlayer>(std::make_shared<TestVideoPlayer::Record>(), true);
    TestVideoPlayer& player = *owned;
    const auto widget = GUI::VideoPlayerWidget::Create(std::move(owned));
    int ends = 0;
    widget->SetEndCallback([&] { ++ends; });

    // Left empty on purpose, so that the steps below also run for a widget that was never added.
    SECTION("Never in a layer") {}
    SECTION("Its layer destroyed") {
        auto layer = Make<GUI::WidgetLayer>(fixture.MainWindow.GetGui(), &fixture.MainWindow, 0);
        layer->AddWidget(widget);
        // The widget survives through the test's reference. It must have dropped its link to the
        // layer by now, or Play below would use a destroyed object.
        layer.reset();
    }

    REQUIRE(widget->Play("clip.mkv"));
    player.ReachEnd();
    CHECK(ends == 1);
    CHECK(fixture.NextFrameOverlays().empty());
}
