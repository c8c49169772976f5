#pragma once
// What the program's process hands each web process when it starts, as the page extension's
// initialization data
#include "cef/Values.h"

#include <string>
#include <vector>

typedef struct _GVariant GVariant;

namespace cef_detail {

//! The entry that the module of the program's application exports: a new application with one
//! reference taken for the caller, whose render process handler runs in each web process
constexpr const char* RENDER_APPLICATION_ENTRY = "cef_render_application_create";

struct WebProcessData {
    //! The program's schemes, in lower case
    std::vector<std::string> ServedSchemes;
    //! The library's log, which the web process writes to as well
    std::string LogFile;
    //! The module that exports the render application's entry, empty for none
    std::string ApplicationModule;
    //! What the browser process handler put in for the render process handler
    CefRefPtr<CefListValue> ExtraInfo;
};

//! A new floating variant of the data, of the form WEB_PROCESS_DATA_FORMAT
GVariant* WebProcessDataToVariant(const WebProcessData& data);
//! \returns false for a variant of another form
bool ReadWebProcessData(GVariant* variant, WebProcessData& data);

} // namespace cef_detail
