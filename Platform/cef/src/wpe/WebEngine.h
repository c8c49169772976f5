#pragma once
// The browser engine behind the library in the program's process: the web context that starts the
// web and network processes, serves the registered schemes and loads the page extension
#include "cef/App.h"

#include <string>

typedef struct _WebKitWebContext WebKitWebContext;

namespace cef_detail {

class WebEngine {
public:
    WebEngine() = delete;

    //! Starts the web context with the settings' cache folder. A failure is logged with an error
    //! line that names it.
    //! \returns false when the engine cannot start here
    static bool Start(const CefSettings& settings);
    //! Lets the web context go, which ends its web and network processes; browsers are closed
    //! before this
    static void Stop();
    //! Null when not started
    static WebKitWebContext* GetContext();
    //! Ends the web process of every page once the network process was ended past its memory
    //! limit (NetworkProcessWatch): the page that filled it loses its page, as one past the
    //! limit of its own process does, and the program goes on. Main thread.
    static void EndPagesOfEndedNetworkProcess();

    //! Pages may load the scheme's URLs from now on, through the registered factories
    static void ServeScheme(const std::string& scheme);
    //! Web processes started from now on get the served schemes, the log, and the program's
    //! render side: the module of the library's application, when it exports the render
    //! application's entry, with the extra information its browser process handler fills now
    static void PrepareWebProcess();

    //! The URL under which the engine loads a URL that the program names: a served scheme's URLs
    //! are loaded under a scheme of their own, as the engine serves none of its built-in schemes
    //! from the program. Other URLs are left alone.
    static std::string ToPageURL(const std::string& url);
    //! The program's URL for a URL the engine loaded
    static std::string FromPageURL(const std::string& url);
};

} // namespace cef_detail
