/*
 * Keeps a running depth and a template cost as tokens come in one at a time, and words the refusal
 * once a bound is passed. For each token the template figures are updated first, then the count of
 * a finished statement is dropped, then the token itself is counted. Depth falls again as brackets
 * close, so TooDeep has to be asked after each token; DeepestTemplate and TemplateWork never fall.
 */
#include "Script/ScriptNesting.h"

#include <algorithm>
#include <cctype>

namespace Korvanesh {

std::string ScriptNesting::TemplateRefusal() {
    return "The code nests template types deeper than the " + std::to_string(MaxTemplateDepth) +
           " levels that the script library is given";
}

std::string ScriptNesting::TemplateWorkRefusal() {
    return "The code's template types cost the script library more work than the " +
           std::to_string(MaxTemplateWork) +
           " it is given (each level a type's arguments nest doubles it)";
}

// Meaningful only once TooDeep is true: with neither depth past its bound it names the template
// work without checking it.
std::string ScriptNesting::Reason() const {
    if (Depth > MaxDepth)
        return Refusal();
    return DeepestTemplate > MaxTemplateDepth ? TemplateRefusal() : TemplateWorkRefusal();
}

std::string ScriptNesting::Refusal() {
    return "The code nests deeper than the " + std::to_string(MaxDepth) +
           " levels of brackets, operators and statements that the script compiler is given";
}

void ScriptNesting::Take(std::string_view token, bool keyword) {
    const bool word = !token.empty() &&
                      (std::isalpha(static_cast<unsigned char>(token[0])) != 0 || token[0] == '_');
    if (token == "<" && AfterName) {
        DeepestTemplate = std::max(DeepestTemplate, ++Templates);
        // Past the deepest level taken the code is refused anyway
        TemplateWork += 1LL << std::min(Templates, MaxTemplateDepth + 1);
    } else if (token == ">" || token == ">>" || token == ">>>") {
        // Each character closes one list, so ">>" closes two; the floor of 0 covers a shift or
        // comparison outside a template.
        Templates = std::max(0, Templates - static_cast<int>(token.size()));
    } else if (!word && token != "," && token != "::" && token != "@" && token != "[" &&
               token != "]" && token != "?" && token != "<") {
        // Nothing else stands in a template's arguments
        Templates = 0;
    }
    AfterName = word && !keyword;

    if (StatementEnded) {
        StatementEnded = false;
        // An "else" keeps the count, so in "if (a) b; else if (c) d;" it has reached 3 by d.
        if (token != "else") {
            Depth -= Counted.back();
            Counted.back() = 0;
        }
    }

    if (token == "(" || token == "[" || token == "{") {
        Counted.push_back(0);
        ++Depth;
    } else if (token == ")" || token == "]" || token == "}") {
        // A bracket that closes nothing opened is the compiler's error to report
        if (Counted.size() > 1) {
            // Takes off the bracket and what is still counted inside it, so Depth stays the open
            // brackets plus the sum of Counted.
            Depth -= 1 + Counted.back();
            Counted.pop_back();
        }
        StatementEnded = token == "}";
    } else if (token == ";") {
        StatementEnded = true;
    } else if (token == ",") {
        Depth -= Counted.back();
        Counted.back() = 0;
    } else if (keyword) {
        ++Counted.back();
        ++Depth;
    }
}

} // namespace Korvanesh
