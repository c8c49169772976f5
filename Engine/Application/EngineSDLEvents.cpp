// The engine's dispatch of window-system events to its windows
#include "Application/Engine.h"

#include "Common/Logger.h"
#include "GUI/GlobalCEFHandler.h"
#include "Rendering/Window.h"

#include <SDL.h>
#include <utf8.h>

#include <cstring>
#include <string>

namespace Korvanesh {
namespace {

//! Hands the text of a text event (a typed character, or several at once from an input method,
//! a paste or a remote-typing tool) to the window one code point at a time, in order: each as a
//! text event of its own that holds only that code point. Text that is not valid UTF-8 ends
//! where it stops being valid.
void InjectTextByCodePoint(Window& window, const SDL_Event& event) {
    const char* text = event.text.text;
    const char* const end = text + strnlen(text, sizeof(event.text.text));
    try {
        while (text != end) {
            const char* const start = text;
            utf8::next(text, end);
            SDL_Event single = event;
            std::memset(single.text.text, 0, sizeof(single.text.text));
            std::memcpy(single.text.text, start, static_cast<size_t>(text - start));
            window.InjectCodePoint(single);
        }
    } catch (const utf8::exception& error) {
        Logger::Log().Warning(std::string("Engine: text input is not valid UTF-8: ") +
                              error.what());
    }
}

} // namespace

void Engine::MessagePump() {
    // Without a GUI there is no browser and no window to get messages for
    if (NoGui)
        return;

    GlobalCEFHandler::DoCEFMessageLoopWork();

    SDL_Event event;
    while (SDL_PollEvent(&event))
        _HandleSDLEvent(event);

    GlobalCEFHandler::DoCEFMessageLoopWork();

    _ForEachWindow([](Window& window) { window.InputEnd(); });
}

void Engine::_HandleSDLEvent(const SDL_Event& event) {
    if (event.type == SDL_QUIT) {
        Logger::Log().Info("SDL_QUIT received, marked as closing");
        MarkQuit();
        return;
    }

    uint32_t windowID = 0;
    switch (event.type) {
    case SDL_WINDOWEVENT:
        windowID = event.window.windowID;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        windowID = event.key.windowID;
        break;
    case SDL_TEXTINPUT:
        windowID = event.text.windowID;
        break;
    case SDL_MOUSEMOTION:
        windowID = event.motion.windowID;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        windowID = event.button.windowID;
        break;
    case SDL_MOUSEWHEEL:
        windowID = event.wheel.windowID;
        break;
    default:
        return;
    }

    Window* window = GetWindowFromSDLID(windowID);
    if (!window)
        return;

    switch (event.type) {
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_RESIZED: {
            int width = 0;
            int height = 0;
            window->GetSize(width, height);
            Logger::Log().Info("SDL window resize: " + std::to_string(width) + "x" +
                               std::to_string(height));
            window->OnResize(width, height);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            window->OnFocusChange(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->OnFocusChange(false);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            Logger::Log().Info("SDL window close");
            ReportClosedWindow(window);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        // F10 opens the editor instead of reaching the window
        if (event.key.keysym.sym == SDLK_F10) {
            Logger::Log().Info("Editor key pressed");
            FocusOrOpenEditor();
            break;
        }
        window->InjectKeyDown(event);
        break;
    case SDL_KEYUP:
        window->InjectKeyUp(event);
        break;
    case SDL_TEXTINPUT:
        InjectTextByCodePoint(*window, event);
        break;
    case SDL_MOUSEMOTION:
        window->InjectMouseMove(event);
        break;
    case SDL_MOUSEBUTTONDOWN:
        window->InjectMouseButtonDown(event);
        break;
    case SDL_MOUSEBUTTONUP:
        window->InjectMouseButtonUp(event);
        break;
    case SDL_MOUSEWHEEL:
        window->InjectMouseWheel(event);
        break;
    default:
        break;
    }
}

} // namespace Korvanesh
