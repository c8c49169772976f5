/*
 * Reads the text of one shader in a single walk, without building a syntax tree. Includes are
 * expanded first; then a token reader passes over the result, and the functions that read a block
 * consume its closing brace, so that their caller goes on right behind it. Settings and program
 * text gather in passes, which are at last copied into one technique per combination of variation
 * values. Program text is not parsed, only searched for declarations of parameters. The first
 * fault ends the reading with an exception.
 */
#include "ShaderParser.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace bs {
namespace {

//! Replaces every include line with the resolved text, to a depth of 16
std::string ExpandIncludes(const std::string& source, const IncludeResolver& includes,
                           int depth = 0) {
    // Also ends a file that includes itself, which would otherwise recurse without end. The
    // outermost text has depth 0, so 16 nested levels pass.
    if (depth > 16)
        throw std::runtime_error("includes nested too deeply");

    // The whole line has to match, so an include behind "//" stays as it is. The blanks at the end
    // also take the carriage return that getline leaves.
    static const std::regex includeLine(R"(^\s*#include\s+"([^"]+)\"\s*$)");
    std::istringstream lines(source);
    std::string result;
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (std::regex_match(line, match, includeLine)) {
            result += ExpandIncludes(includes(match[1].str()), includes, depth + 1);
        } else {
            result += line;
        }
        result += '\n';
    }
    return result;
}

//! Splits the shader text into words and single punctuation characters; a code block's
//! program text is one token
class Tokens {
public:
    // Keeps only a reference, so the text must outlive the reader.
    explicit Tokens(const std::string& text) : Text(text) {}

    //! The next token, empty at the end
    std::string next() {
        skipBlanks();
        if (At >= Text.size())
            return {};

        const char first = Text[At];
        // '.' and '-' count as parts of words, so "0.5" is one token, and so is "-1", which
        // negative variation values need.
        if (std::isalnum(static_cast<unsigned char>(first)) || first == '_' || first == '.' ||
            first == '-') {
            const size_t start = At;
            while (At < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[At])) ||
                                        Text[At] == '_' || Text[At] == '.' || Text[At] == '-'))
                ++At;
            return Text.substr(start, At - start);
        }
        ++At;
        return std::string(1, first);
    }

    void expect(const std::string& wanted) {
        const std::string got = next();
        if (got != wanted)
            fail("expected '" + wanted + "' but found '" + got + "'");
    }

    //! The raw text of a block whose opening brace was read, up to its closing brace
    std::string rawBlock() {
        // Starts at depth 1 because the opening brace has just been read. With "a { b } c }" ahead
        // the depth goes 2, 1, 0 and "a { b } c " is returned; the last brace is consumed but not
        // part of the result. Braces in the program's comments count too.
        const size_t start = At;
        int depth = 1;
        while (At < Text.size()) {
            if (Text[At] == '{') {
                ++depth;
            } else if (Text[At] == '}' && --depth == 0) {
                return Text.substr(start, At++ - start);
            }
            ++At;
        }
        fail("unclosed block");
    }

    bool peekIs(const std::string& wanted) {
        const size_t saved = At;
        const bool result = next() == wanted;
        At = saved;
        return result;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        // At stands just behind the last token read, so the newlines before it give that token's
        // line. They are counted in the text with its includes expanded, not in the shader's own
        // file.
        const auto line =
            1 + std::count(Text.begin(), Text.begin() + std::min(At, Text.size()), '\n');
        throw std::runtime_error("line " + std::to_string(line) + ": " + reason);
    }

private:
    void skipBlanks() {
        while (At < Text.size()) {
            if (std::isspace(static_cast<unsigned char>(Text[At]))) {
                ++At;
            } else if (Text.compare(At, 2, "//") == 0) {
                while (At < Text.size() && Text[At] != '\n')
                    ++At;
            } else {
                return;
            }
        }
    }

    const std::string& Text;
    size_t At = 0;
};

//! Skips an optional ';' after a block
void SkipSemicolon(Tokens& tokens) {
    if (tokens.peekIs(";"))
        tokens.next();
}

//! "name = value;" pairs up to the closing brace; values may be braced lists
template <class Handler>
void ReadAssignments(Tokens& tokens, Handler&& handle) {
    // The opening brace must have been read already. For "name { ... }" the handler gets an empty
    // value and a pointer to the tokens, and must itself read the nested block through its closing
    // brace, or this loop would take the contents for its own pairs.
    while (true) {
        const std::string name = tokens.next();
        if (name == "}")
            return;
        if (name.empty())
            tokens.fail("unclosed block");

        if (tokens.peekIs("{")) {
            tokens.next();
            handle(name, std::string(), &tokens);
        } else {
            tokens.expect("=");
            std::string value;
            if (tokens.peekIs("{")) {
                tokens.next();
                for (std::string part = tokens.next(); part != "}"; part = tokens.next()) {
                    // At the end of the text next() returns empty strings for ever, so an unclosed
                    // list would never end without this check.
                    if (part.empty())
                        tokens.fail("unclosed list");
                    // Rebuilds the list with even spacing: "{ srcA,srcIA , add }" becomes "srcA,
                    // srcIA, add". ReadVariations splits it at the commas again.
                    value += part == "," ? ", " : part;
                }
            } else {
                value = tokens.next();
            }
            handle(name, value, nullptr);
        }
        SkipSemicolon(tokens);
    }
}

bool ReadBool(Tokens& tokens, const std::string& value) {
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    tokens.fail("expected true or false but found '" + value + "'");
}

void ReadBlend(Tokens& tokens, Pass& pass) {
    ReadAssignments(tokens, [&](const std::string& name, const std::string&, Tokens* nested) {
        // The pointer is null for "target = x;", so that form is refused. Several targets write to
        // the same pass.blend, where the last value given stays.
        if (name != "target" || !nested)
            tokens.fail("unknown blend setting '" + name + "'");

        ReadAssignments(tokens,
                        [&](const std::string& key, const std::string& value, Tokens* inner) {
                            if (inner)
                                tokens.fail("unexpected block in blend target");
                            if (key == "enabled") {
                                pass.blend.enabled = ReadBool(tokens, value);
                            } else if (key == "color") {
                                pass.blend.color = value;
                            } else if (key != "alpha" && key != "writemask") {
                                tokens.fail("unknown blend target setting '" + key + "'");
                            }
                        });
    });
}

void ReadDepth(Tokens& tokens, Pass& pass) {
    ReadAssignments(tokens, [&](const std::string& name, const std::string& value, Tokens* nested) {
        if (nested)
            tokens.fail("unexpected block in depth");
        if (name == "read") {
            pass.depthRead = ReadBool(tokens, value);
        } else if (name == "write") {
            pass.depthWrite = ReadBool(tokens, value);
        } else {
            tokens.fail("unknown depth setting '" + name + "'");
        }
    });
}

//! Reads one pass body (or the shader body's pass settings); returns false at a "pass" keyword
//! that the caller handles
bool ReadPassItem(Tokens& tokens, const std::string& keyword, Pass& pass) {
    if (keyword == "blend") {
        tokens.expect("{");
        ReadBlend(tokens, pass);
    } else if (keyword == "depth") {
        tokens.expect("{");
        ReadDepth(tokens, pass);
    } else if (keyword == "code") {
        tokens.expect("{");
        // Appends, so several code blocks of one pass are joined in the order of the text.
        pass.code += tokens.rawBlock();
    } else {
        return false;
    }
    SkipSemicolon(tokens);
    return true;
}

struct Variation {
    std::string name;
    std::vector<int> values;
};

std::vector<Variation> ReadVariations(Tokens& tokens) {
    std::vector<Variation> result;
    ReadAssignments(tokens, [&](const std::string& name, const std::string& value, Tokens* nested) {
        if (nested)
            tokens.fail("expected a list of values for variation '" + name + "'");

        Variation variation{name, {}};
        std::istringstream parts(value);
        std::string part;
        // "{ 0, 1 }" arrives as "0, 1" and splits into "0" and " 1", whose blank is cut off next.
        // A value without braces makes a list of one.
        while (std::getline(parts, part, ',')) {
            part.erase(0, part.find_first_not_of(' '));
            if (part == "true" || part == "false") {
                variation.values.push_back(part == "true" ? 1 : 0);
            } else {
                try {
                    variation.values.push_back(std::stoi(part));
                } catch (const std::exception&) {
                    tokens.fail("bad value '" + part + "' for variation '" + name + "'");
                }
            }
        }
        // "NAME = { };" ends up here. An empty list would make the number of combinations 0 and
        // leave the shader without techniques.
        if (variation.values.empty())
            tokens.fail("variation '" + name + "' has no values");
        result.push_back(std::move(variation));
    });
    return result;
}

std::vector<ShaderParameter> FindParameters(const std::vector<Pass>& passes) {
    // A declaration is a type, a name and then ';', '=' or ':', the last for register bindings.
    // "float4 fsmain(" does not match, as '(' follows the name.
    static const std::regex declaration(
        R"((Texture2D|Texture3D|TextureCube|SamplerState|float[234]?(?:x[234])?|u?int[234]?)\s+(\w+)\s*(?:;|=|:))");

    std::vector<ShaderParameter> result;
    std::set<std::string> seen;
    for (const Pass& pass : passes) {
        for (std::sregex_iterator it(pass.code.begin(), pass.code.end(), declaration), end;
             it != end; ++it) {
            const std::string type = (*it)[1].str();
            const std::string name = (*it)[2].str();
            // Only declarations at the block's top level are parameters, not the locals and
            // arguments of functions
            const auto before = pass.code.substr(0, it->position());
            // Equal counts of opening and closing brackets before the match mean top level. In
            // "float4 gTint; float4 fsmain(float2 uv : TEXCOORD0) { float a = 1; }" gTint passes,
            // while uv has a '(' open before it and a has a '{' open.
            if (std::count(before.begin(), before.end(), '{') !=
                    std::count(before.begin(), before.end(), '}') ||
                std::count(before.begin(), before.end(), '(') !=
                    std::count(before.begin(), before.end(), ')'))
                continue;
            // Common code stands in every pass, so names repeat, and the first declaration sets
            // the type. Names are noted only after the bracket test, so a local does not hide a
            // later parameter of the same name.
            if (!seen.insert(name).second)
                continue;

            ShaderParameterKind kind = ShaderParameterKind::Data;
            if (type.rfind("Texture", 0) == 0) {
                kind = ShaderParameterKind::Texture;
            } else if (type == "SamplerState") {
                kind = ShaderParameterKind::Sampler;
            }
            result.push_back(ShaderParameter{name, type, kind});
        }
    }
    return result;
}

} // namespace

std::shared_ptr<Shader> ParseShader(const std::string& source, const IncludeResolver& includes) {
    // Must live as long as tokens, which refers to it. The Shader gets this expanded text too.
    const std::string text = ExpandIncludes(source, includes);
    Tokens tokens(text);

    tokens.expect("shader");
    const std::string name = tokens.next();
    if (name.empty() || name == "{")
        tokens.fail("the shader has no name");
    tokens.expect("{");

    Pass shared;
    std::vector<Pass> passes;
    std::vector<Variation> variations;
    while (true) {
        const std::string keyword = tokens.next();
        if (keyword == "}")
            break;
        if (keyword.empty())
            tokens.fail("unclosed shader block");

        if (keyword == "variations") {
            tokens.expect("{");
            variations = ReadVariations(tokens);
            SkipSemicolon(tokens);
        } else if (keyword == "pass") {
            tokens.expect("{");
            // The pass starts with the shader's settings; the common code is put before its own
            // once the whole shader is read
            Pass pass = shared;
            // The settings copied are those read so far: a blend or depth block below a pass does
            // not reach it, while common code does wherever it stands. Without the clearing,
            // common code read earlier would appear twice.
            pass.code.clear();
            for (std::string item = tokens.next(); item != "}"; item = tokens.next()) {
                // An unclosed pass fails here as well, since the empty item at the end of the text
                // is no known setting.
                if (!ReadPassItem(tokens, item, pass))
                    tokens.fail("unknown pass setting '" + item + "'");
            }
            SkipSemicolon(tokens);
            passes.push_back(std::move(pass));
        } else if (!ReadPassItem(tokens, keyword, shared)) {
            tokens.fail("unknown shader setting '" + keyword + "'");
        }
    }
    SkipSemicolon(tokens);
    if (!tokens.next().empty())
        tokens.fail("text after the shader block");

    if (passes.empty()) {
        passes.push_back(shared);
    } else if (!shared.code.empty()) {
        // Code outside the passes is common to all of them
        for (Pass& pass : passes)
            pass.code = shared.code + pass.code;
    }

    // Every combination becomes a technique whose passes are compiled one by one, so their
    // number is checked before any is made
    size_t combinations = 1;
    for (const Variation& variation : variations) {
        // Checking after each factor stops the product before it can overflow. Four variations of
        // 4 values reach 256 and pass; one more of 2 values makes 512 and throws.
        combinations *= variation.values.size();
        if (combinations > MAX_VARIATION_COMBINATIONS)
            throw std::runtime_error("the variations make more than " +
                                     std::to_string(MAX_VARIATION_COMBINATIONS) + " combinations");
    }

    // One technique per combination of variation values, the first variation changing slowest
    std::vector<Technique> techniques{Technique{{}, passes}};
    // Each round multiplies the list by one variation. A = {0, 1} and B = {0, 1, 2} take it from 1
    // to 2 to 6 techniques: A0B0, A0B1, A0B2, A1B0, A1B1, A1B2. Without variations the single
    // technique remains.
    for (const Variation& variation : variations) {
        std::vector<Technique> expanded;
        for (const Technique& technique : techniques) {
            for (int value : variation.values) {
                Technique copy = technique;
                copy.variation[variation.name] = value;
                expanded.push_back(std::move(copy));
            }
        }
        techniques = std::move(expanded);
    }

    // The techniques hold copies of the passes, all with the same code, so one search of the
    // originals serves them all.
    auto shader = std::make_shared<Shader>(text, std::move(techniques), FindParameters(passes));
    shader->setName(name);
    return shader;
}

} // namespace bs
