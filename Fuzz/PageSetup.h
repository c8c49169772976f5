#pragma once
// A page View for the GUI's fuzz targets, made once per process: a window on SDL's dummy driver
// in a working folder of its own, an engine that is never started (for its event handler), and
// stand-ins for the page's browser and frame. Messages are built from the input: each argument
// is a type byte (bool, int, string, dictionary) and its value.
#include "Application/Engine.h"
#include "Common/DataStoring/NamedVars.h"
#include "Configuration/AppDefine.h"
#include "Events/EventHandler.h"
#include "GUI/GuiManager.h"
#include "GUI/GuiView.h"
#include "GUI/LocalFilePath.h"
#include "Handlers/IDFactory.h"
#include "Rendering/Graphics.h"
#include "Rendering/Window.h"

#include "FuzzSupport.h"

#include "cef/Browser.h"
#include "cef/ProcessMessage.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace Korvanesh::Fuzz {

//! A page's browser, its host and its main frame at a URL; messages to the page are counted
class PageStandIn : public CefBrowser, public CefFrame, public CefBrowserHost {
public:
    explicit PageStandIn(std::string url) : URL(std::move(url)) {}

    int GetIdentifier() override { return 1; }
    CefRefPtr<CefBrowserHost> GetHost() override { return this; }
    CefRefPtr<CefFrame> GetMainFrame() override { return this; }
    bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
    bool IsMain() override { return true; }
    CefString GetURL() override { return URL; }
    CefRefPtr<CefBrowser> GetBrowser() override { return this; }
    void LoadURL(const CefString& url) override { URL = url; }
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    void SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override { ++Sent; }
    void CloseBrowser(bool) override {}
    void WasResized() override {}
    void SendKeyEvent(const CefKeyEvent&) override {}
    void SendMouseClickEvent(const CefMouseEvent&, cef_mouse_button_type_t, bool, int) override {}
    void SendMouseMoveEvent(const CefMouseEvent&, bool) override {}
    void SendMouseWheelEvent(const CefMouseEvent&, int, int) override {}
    void SendFocusEvent(bool) override {}

    CefString URL;
    int Sent = 0;
};

//! An engine that is never started, with an event handler
class EventsOnlyEngine : public Engine {
public:
    EventsOnlyEngine() : Engine(nullptr) { _Adopt(std::make_unique<EventHandler>()); }
};

class PageSetup {
public:
    static PageSetup& Get() {
        static PageSetup setup;
        return setup;
    }

    //! A new View of the level on the window whose browser is the page
    boost::intrusive_ptr<GUI::View> MakeView(GUI::VIEW_SECURITYLEVEL level,
                                             const CefRefPtr<PageStandIn>& page) {
        boost::intrusive_ptr<GUI::View> view(new GUI::View(&Manager, MainWindow.get(), 1, level),
                                             false);
        view->OnAfterCreated(page);
        return view;
    }

    //! Releases the View as its manager and browser would
    static void Release(const boost::intrusive_ptr<GUI::View>& view,
                        const CefRefPtr<PageStandIn>& page) {
        view->ReleaseResources();
        view->OnBeforeClose(page);
    }

    ~PageSetup() {
        Manager.Release();
        MainWindow.reset();
        Renderer.Release();
    }

    //! For the layers' ids
    IDFactory Ids;
    EventsOnlyEngine Unstarted;

private:
    PageSetup() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        const auto folder = Fuzz::MakeTemporaryFolder("korvanesh-fuzz-page-");
        std::filesystem::create_directories(folder / "Data/Shaders/CoreShaders");
        std::filesystem::copy_file(KORVANESH_SOURCE_DATA "/Shaders/CoreShaders/ScreenSpaceGUI.bsl",
                                   folder / "Data/Shaders/CoreShaders/ScreenSpaceGUI.bsl",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::current_path(folder);

        Definition.FillDefaultEngineConf(*Definition.GetValues());
        Definition.StoreWindowDetails("Fuzz", false, nullptr, nullptr);
        if (!Renderer.Init(&Definition))
            std::abort();
        MainWindow = std::make_unique<Window>(&Renderer, &Definition);
        if (!Manager.Init(&Renderer, MainWindow.get()))
            std::abort();
    }

    AppDef Definition;
    Graphics Renderer;
    std::unique_ptr<Window> MainWindow;
    GUI::GuiManager Manager;
};

//! Reads a message's arguments from the input
class MessageReader : public ByteReader {
public:
    MessageReader(const uint8_t* data, size_t size) : ByteReader(data, size) {}

    //! Fills the list until the input ends
    void Arguments(const CefRefPtr<CefListValue>& list) {
        for (size_t index = 0; !Empty() && index < 16; ++index) {
            switch (Byte() % 5) {
            case 0:
                list->SetBool(index, Byte() % 2 == 1);
                break;
            case 1:
                list->SetInt(index, Int());
                break;
            case 2:
                list->SetString(index, Text());
                break;
            case 3:
                list->SetDictionary(index, Dictionary());
                break;
            default:
                list->SetNull(index);
            }
        }
    }

    //! A few entries of simple values, lists and dictionaries
    CefRefPtr<CefDictionaryValue> Dictionary(int depth = 0) {
        CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
        const int count = Byte() % 4;
        for (int i = 0; i < count && !Empty(); ++i) {
            const std::string key = Text();
            switch (Byte() % 6) {
            case 0:
                dictionary->SetBool(key, Byte() % 2 == 1);
                break;
            case 1:
                dictionary->SetInt(key, Int());
                break;
            case 2:
                dictionary->SetString(key, Text());
                break;
            case 3: {
                CefRefPtr<CefListValue> list = CefListValue::Create();
                list->SetString(0, Text());
                list->SetInt(1, Int());
                if (depth < 2)
                    list->SetDictionary(2, Dictionary(depth + 1));
                dictionary->SetList(key, list);
                break;
            }
            case 4:
                if (depth < 2)
                    dictionary->SetDictionary(key, Dictionary(depth + 1));
                break;
            default:
                dictionary->SetNull(key);
            }
        }
        return dictionary;
    }
};

} // namespace Korvanesh::Fuzz
