/*
 * Formats the script engine's compiler messages as log lines and swaps the engine's message
 * callback between that log writer and a recorder, which takes the callback over when constructed
 * and hands it back to the log when destroyed.
 */
#include "Script/ScriptMessages.h"

#include "Common/Logger.h"

using namespace AngelScript;

namespace Korvanesh {

void LogScriptMessage(const asSMessageInfo* message, void*) {
    const char* prefix = "[SCRIPT] [ERROR] ";
    if (message->type == asMSGTYPE_WARNING)
        prefix = "[SCRIPT] [WARNING] ";
    else if (message->type == asMSGTYPE_INFORMATION)
        prefix = "[SCRIPT] [INFO] ";

    Logger::Log().Write(std::string(prefix) + message->section + " (" +
                        std::to_string(message->row) + ", " + std::to_string(message->col) +
                        ") : " + message->message);
}

ScriptMessageRecorder::ScriptMessageRecorder(asIScriptEngine* engine) : Engine(engine) {
    Engine->SetMessageCallback(asMETHOD(ScriptMessageRecorder, _Take), this, asCALL_THISCALL);
}

ScriptMessageRecorder::~ScriptMessageRecorder() {
    // The engine holds a bare pointer to this recorder, so the callback has to be replaced before
    // the object goes.
    Engine->SetMessageCallback(asFUNCTION(LogScriptMessage), nullptr, asCALL_CDECL);
}

void ScriptMessageRecorder::_Take(const asSMessageInfo* message) {
    Messages.push_back({message->section ? message->section : "", message->type,
                        CodePlace{message->row, message->col}, message->message});
}

} // namespace Korvanesh
