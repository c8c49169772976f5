#pragma once
// How deep script code nests, told from its tokens before the script library reads it
#include <string>
#include <string_view>
#include <vector>

namespace Korvanesh {

//! Follows the nesting of script code token by token. The script library's parser and compiler
//! go down one call (of a few kilobytes of stack) for each level of brackets, of operators in an
//! expression and of statements in a statement ("if (a) if (b) ..."; an "else if" chain), so
//! code nested a few thousand levels deep overflows the stack of the thread that compiles it.
//! Code that nests deeper than MaxDepth is refused before the library reads it. So is code that
//! nests template types deeper than MaxTemplateDepth ("array<array<...>>"): the library's work
//! for them doubles with each level (a second for 20 levels, fifteen for 24), for every type
//! written so. So the template work of code is bounded as well: each '<' that opens a template's
//! arguments at level n (counted from 1) costs 2^n, and code that costs more than
//! MaxTemplateWork is refused (a type nested 16 deep costs 131,070, "array<int>" 2).
//!
//! The depth at a token is the count of brackets open around it plus, for each of them and for
//! the code outside them, the keywords and operators since the last ';' or ',' at that level (or
//! since the last '}' closing a block there, unless an "else" follows). That counts every level
//! that the library nests, and a few more (the keywords of a declaration's type), so that
//! ordinary code stays far below the bound.
class ScriptNesting {
public:
    //! The deepest code taken. On a thread of 8 MB of stack the library's compiler goes past it
    //! at about 2,000 levels of nested calls ("f(f(f(...)))"), 2,300 of nested indexes and 3,000
    //! of parentheses, the costliest kinds; the library is the same in the sanitizer build, and
    //! the bound leaves room for the calls that reach it and for smaller stacks.
    static constexpr int MaxDepth = 256;

    //! The deepest template types taken
    static constexpr int MaxTemplateDepth = 16;

    //! The most template work taken: four types nested MaxTemplateDepth deep, which the library
    //! takes about a second to build
    static constexpr long long MaxTemplateWork = 1LL << 19;

    //! Starts after code that cost the given template work, which counts against
    //! MaxTemplateWork with this code's
    explicit ScriptNesting(long long templatework = 0) : TemplateWork(templatework) {}

    //! Takes the next token of the code, leaving out blanks and comments; keyword tells whether
    //! the script engine classes it as a keyword or an operator
    void Take(std::string_view token, bool keyword);

    //! Whether the code taken so far nests deeper than MaxDepth or MaxTemplateDepth, or costs
    //! more template work than MaxTemplateWork
    [[nodiscard]] bool TooDeep() const {
        return Depth > MaxDepth || DeepestTemplate > MaxTemplateDepth ||
               TemplateWork > MaxTemplateWork;
    }

    //! The template work of the code taken, with that given at the start
    [[nodiscard]] long long GetTemplateWork() const { return TemplateWork; }

    //! Why the code taken is too deep
    [[nodiscard]] std::string Reason() const;

    //! The reasons that refusals give, for code nested too deep, for template types nested too
    //! deep and for too much template work
    [[nodiscard]] static std::string Refusal();
    [[nodiscard]] static std::string TemplateRefusal();
    [[nodiscard]] static std::string TemplateWorkRefusal();

private:
    //! The keywords and operators counted at each open bracket since its last reset; the first
    //! is the code outside every bracket
    std::vector<int> Counted{0};
    //! The brackets open and every count of Counted
    int Depth = 0;
    //! A ';' or a block's '}' ended a statement, whose count goes unless an "else" follows
    bool StatementEnded = false;

    //! The template argument lists open ('<' after a name, in a run of what a type is made of),
    //! and the most that were
    int Templates = 0;
    int DeepestTemplate = 0;
    long long TemplateWork = 0;
    //! The last token was a name
    bool AfterName = false;
};

} // namespace Korvanesh
