/*
 * Runs a compile callback in a child process and brings its verdict and messages back as one
 * string. In the child, CompileInChild records the engine's messages and EncodeTrial packs them;
 * in the parent, DecodeTrial unpacks them through TrialReader. A child that ends without reporting
 * yields Ended and a reason instead. The fields carry no tags, so encoder and decoder must change
 * together.
 */
#include "Script/ScriptCompileTrial.h"

#include <platform/ChildRun.h>

#include <string_view>

using namespace AngelScript;

namespace Korvanesh {
namespace {

// What the child reports: COMPILED or FAILED, then each message as its type, row and column in
// decimal, each followed by a line break, and its section and text, each as its length in decimal,
// a line break and the bytes
constexpr char COMPILED = 'C';
constexpr char FAILED = 'F';

void AppendText(std::string& report, const std::string& text) {
    report += std::to_string(text.size()) + '\n' + text;
}

void AppendNumber(std::string& report, int number) {
    report += std::to_string(number) + '\n';
}

// A refusal at row 3, column 7 of "console" with the text "Bad" and type 0 gives
// "F0\n3\n7\n7\nconsole3\nBad": nothing separates a text from the number after it.
std::string EncodeTrial(bool compiled,
                        const std::vector<ScriptMessageRecorder::Message>& messages) {
    std::string report(1, compiled ? COMPILED : FAILED);
    for (const ScriptMessageRecorder::Message& message : messages) {
        AppendNumber(report, static_cast<int>(message.Type));
        AppendNumber(report, message.Place.Row);
        AppendNumber(report, message.Place.Column);
        AppendText(report, message.Section);
        AppendText(report, message.Text);
    }
    return report;
}

//! Reads the report of a child that ran EncodeTrial, which is whole: the child wrote it
class TrialReader {
public:
    // Keeps only a view, so the report must outlive the reader.
    explicit TrialReader(std::string_view report) : Rest(report) {}

    [[nodiscard]] bool AtEnd() const { return Rest.empty(); }

    int Number() {
        const size_t end = Rest.find('\n');
        const int number = std::stoi(std::string(Rest.substr(0, end)));
        Rest.remove_prefix(end + 1);
        return number;
    }

    // Takes exactly the announced count of bytes, so a text may hold line breaks itself; "0\n"
    // yields an empty one.
    std::string Text() {
        const auto length = static_cast<size_t>(Number());
        std::string text(Rest.substr(0, length));
        Rest.remove_prefix(length);
        return text;
    }

private:
    std::string_view Rest;
};

ScriptCompileTrial DecodeTrial(const std::string& report) {
    ScriptCompileTrial trial;
    trial.How = report.front() == COMPILED ? ScriptCompileTrial::Result::Compiled
                                           : ScriptCompileTrial::Result::Failed;
    // The verdict byte is skipped here, so a report of that byte alone has no messages and the
    // loop never runs.
    TrialReader reader(std::string_view(report).substr(1));
    while (!reader.AtEnd()) {
        ScriptMessageRecorder::Message message;
        message.Type = static_cast<asEMsgType>(reader.Number());
        message.Place.Row = reader.Number();
        message.Place.Column = reader.Number();
        message.Section = reader.Text();
        message.Text = reader.Text();
        trial.Messages.push_back(std::move(message));
    }
    return trial;
}

} // namespace

void ScriptCompileTrial::WriteMessages(asIScriptEngine* engine) const {
    for (const ScriptMessageRecorder::Message& message : Messages) {
        engine->WriteMessage(message.Section.c_str(), message.Place.Row, message.Place.Column,
                             message.Type, message.Text.c_str());
    }
}

ScriptCompileTrial CompileInChild(asIScriptEngine* engine, const std::function<bool()>& compile) {
    const platform::ChildOutcome outcome = platform::RunInChild(
        [&] {
            // Set in the child's copy of the engine only, and before compile, or a build there
            // would run the initialisers of global variables.
            engine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, 0);
            const ScriptMessageRecorder messages(engine);
            const bool compiled = compile();
            // Encoded while the recorder still lives, as only the returned string reaches the
            // parent.
            return EncodeTrial(compiled, messages.GetMessages());
        },
        platform::ChildLimits{ScriptCompileTime, ScriptCompileMemoryBytes});

    if (outcome.How == platform::ChildOutcome::Ending::Reported)
        return DecodeTrial(outcome.Report);

    // Messages stays empty here, so WriteMessages on this trial writes nothing and Ending alone
    // tells the reason.
    ScriptCompileTrial trial;
    trial.How = ScriptCompileTrial::Result::Ended;
    trial.Ending =
        outcome.How == platform::ChildOutcome::Ending::NotStarted
            ? "The script library's compiler " + outcome.Describe() +
                  ", so the code is not compiled"
            : "The script library's compiler ended on this code (" + outcome.Describe() + ")";
    return trial;
}

} // namespace Korvanesh
