#pragma once
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <utility>
#include <vector>

//! A process's command line: the program, switches ("--name" or "--name=value"; one leading dash
//! also starts a switch) and the other arguments. Switch names are kept without their dashes.
class CefCommandLine : public virtual CefBaseRefCounted {
public:
    using ArgumentList = std::vector<CefString>;

    //! An empty command line
    static CefRefPtr<CefCommandLine> CreateCommandLine();
    //! The browser process's command line, which the library builds when it starts; null before
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    //! Replaces the contents by the parsed arguments; "--" ends the switches
    void InitFromArgv(int argc, const char* const* argv);

    //! The program, then every switch in the order added, then the other arguments
    void GetArgv(std::vector<CefString>& argv) const;
    CefString GetProgram() const { return Program; }

    bool HasSwitches() const { return !Switches.empty(); }
    bool HasSwitch(const CefString& name) const;
    //! The value of the switch added last under the name; empty when none
    CefString GetSwitchValue(const CefString& name) const;
    void AppendSwitch(const CefString& name);
    void AppendSwitchWithValue(const CefString& name, const CefString& value);

    void GetArguments(ArgumentList& arguments) const { arguments = Arguments; }

private:
    CefCommandLine() = default;

    CefString Program;
    std::vector<std::pair<CefString, CefString>> Switches;
    ArgumentList Arguments;
};
