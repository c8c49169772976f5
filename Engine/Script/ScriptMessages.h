#pragma once
// Where the script engine's compiler messages go: the main log, or for a while a recorder
#include "Script/ScriptTokens.h"

#include <angelscript.h>

#include <string>
#include <vector>

namespace Korvanesh {

//! Writes a compiler message of the script engine to the main log; the engine's message callback
void LogScriptMessage(const AngelScript::asSMessageInfo* message, void* unused);

//! Keeps the script engine's compiler messages from the log while it lives, for code that checks
//! what the compiler makes of a piece of code before the code is used. The engine's messages go to
//! the log again when it ends.
class ScriptMessageRecorder {
public:
    struct Message {
        std::string Section;
        AngelScript::asEMsgType Type;
        CodePlace Place;
        std::string Text;
    };

    explicit ScriptMessageRecorder(AngelScript::asIScriptEngine* engine);
    ~ScriptMessageRecorder();

    ScriptMessageRecorder(const ScriptMessageRecorder&) = delete;
    ScriptMessageRecorder& operator=(const ScriptMessageRecorder&) = delete;

    [[nodiscard]] const std::vector<Message>& GetMessages() const { return Messages; }

private:
    void _Take(const AngelScript::asSMessageInfo* message);

    AngelScript::asIScriptEngine* Engine;
    std::vector<Message> Messages;
};

} // namespace Korvanesh
