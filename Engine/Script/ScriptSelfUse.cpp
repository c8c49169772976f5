#include "Script/ScriptSelfUse.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

using namespace AngelScript;

namespace Korvanesh {

//! A section of code with its tokens, which view its code
struct SelfUseSection {
    std::string Name;
    std::string Code;
    int LineOffset = 0;
    ScriptTokenList Tokens;
};

namespace {

using Finding = ScriptSelfUse::Finding;

Finding FindingAt(const SelfUseSection& section, size_t token, std::string reason) {
    const size_t position =
        token < section.Tokens.size() ? section.Tokens[token].Position : section.Code.size();
    const CodePlace place = PlaceInCode(section.Code, position);
    return {section.Name, section.LineOffset + place.Row, place.Column, std::move(reason)};
}

// ------------------------------------ //
// Local variables

//! The index of the first token from the first index up to the second that holds the name as a
//! name of its own
std::optional<size_t> FirstUse(const ScriptTokenList& tokens, size_t from, size_t to,
                               std::string_view name) {
    for (size_t at = from; at < to && at < tokens.size(); ++at) {
        if (IsOwnName(tokens, at) && tokens[at].Text == name)
            return at;
    }
    return std::nullopt;
}

//! Where a declaration starting at the index uses a name that it declares in that name's own
//! initialiser ("= a", "(a)"); nothing when it doesn't. The declaration is a type and then names,
//! separated by commas, each with or without an initialiser; a name followed by parameters and a
//! body declares a function, whose parameters are declarations of their own.
std::optional<size_t> SelfInitialisedIn(const ScriptTokenList& tokens, size_t index) {
    const auto type = TypeEnd(tokens, index);
    if (!type)
        return std::nullopt;

    size_t at = *type;
    while (at < tokens.size() && tokens[at].Class == asTC_IDENTIFIER) {
        const std::string_view name = tokens[at].Text;
        ++at;
        if (TokenIs(tokens, at, "=")) {
            const size_t end = ExpressionEnd(tokens, at + 1);
            if (const auto use = FirstUse(tokens, at + 1, end, name))
                return use;
            at = end;
        } else if (TokenIs(tokens, at, "(")) {
            const size_t end = ClosingBracket(tokens, at + 1);
            if (TokenIs(tokens, end + 1, "{") || TokenIs(tokens, end + 1, "const"))
                return std::nullopt;
            if (const auto use = FirstUse(tokens, at + 1, end, name))
                return use;
            at = end + 1;
        }
        if (!TokenIs(tokens, at, ","))
            break;
        ++at;
    }
    return std::nullopt;
}

// ------------------------------------ //
// Classes

//! A run of a section's tokens, from Begin up to End
struct CodeRange {
    const SelfUseSection* In = nullptr;
    size_t Begin = 0;
    size_t End = 0;
};

struct ClassMember {
    std::string_view Name;
    std::optional<CodeRange> Initialiser;
};

//! The property that a method of the name is an accessor of ("get_x" and "set_x" of "x"), if it is
//! one
std::optional<std::string_view> PropertyOf(std::string_view method) {
    if (method.size() > 4 && (method.starts_with("get_") || method.starts_with("set_")))
        return method.substr(4);
    return std::nullopt;
}

//! A method, or the accessors of a virtual property under the property's name
struct ClassMethod {
    //! The class or mixin that declares it, and its name
    std::string_view Owner;
    std::string_view Name;
    CodeRange Body;
};

//! A class or mixin as its body declares it
struct ClassBody {
    std::string_view Name;
    bool Mixin = false;
    //! The names in its list of bases, mixins and interfaces
    std::vector<std::string_view> Bases;
    std::vector<ClassMember> Members;
    std::vector<ClassMethod> Methods;
    std::vector<CodeRange> Constructors;
};

//! Whether the token is a name or a keyword made of letters (the script engine classes
//! operators as keywords too)
bool IsWord(const ScriptToken& token) {
    return (token.Class == asTC_IDENTIFIER || token.Class == asTC_KEYWORD) &&
           std::isalpha(static_cast<unsigned char>(token.Text[0])) != 0;
}

//! The index of the '{' that opens a function's body after its parameters, which the '(' before
//! the index opened, and the words that may follow them ("const", "override", ...); the end
//! when no body follows
size_t FunctionBody(const ScriptTokenList& tokens, size_t index, size_t end) {
    size_t at = ClosingBracket(tokens, index) + 1;
    while (at < end && tokens[at].Text != "{" && IsWord(tokens[at]))
        ++at;
    return at < end && tokens[at].Text == "{" ? at : end;
}

//! Reads the members, methods and constructors of a class body, whose tokens run from the first
//! index up to the second
void ReadClassBody(const SelfUseSection& section, size_t begin, size_t end, ClassBody& body) {
    const ScriptTokenList& tokens = section.Tokens;
    const auto block = [&](size_t open) {
        return CodeRange{&section, open + 1, std::min(ClosingBracket(tokens, open + 1), end)};
    };

    size_t at = begin;
    while (at < end) {
        if (tokens[at].Text == "[") {
            // Metadata
            at = ClosingBracket(tokens, at + 1) + 1;
            continue;
        }
        if (tokens[at].Text == "~" ||
            (tokens[at].Text == body.Name && TokenIs(tokens, at + 1, "("))) {
            // The destructor, or a constructor
            const bool destructor = tokens[at].Text == "~";
            const size_t open = FunctionBody(tokens, at + (destructor ? 3 : 2), end);
            if (open >= end) {
                ++at;
                continue;
            }
            const CodeRange code = block(open);
            if (!destructor)
                body.Constructors.push_back(code);
            at = code.End + 1;
            continue;
        }

        const auto type = TypeEnd(tokens, at);
        if (!type || *type >= end || tokens[*type].Class != asTC_IDENTIFIER) {
            ++at;
            continue;
        }
        size_t name = *type;
        if (TokenIs(tokens, name + 1, "{")) {
            // A virtual property, whose accessors run where its name is used
            const CodeRange code = block(name + 1);
            body.Methods.push_back({body.Name, tokens[name].Text, code});
            at = code.End + 1;
            continue;
        }
        if (TokenIs(tokens, name + 1, "(")) {
            const size_t open = FunctionBody(tokens, name + 2, end);
            if (open < end) {
                const CodeRange code = block(open);
                body.Methods.push_back({body.Name, tokens[name].Text, code});
                at = code.End + 1;
                continue;
            }
        }

        // Members, each with or without an initialiser
        while (true) {
            std::optional<CodeRange> initialiser;
            size_t next = name + 1;
            if (TokenIs(tokens, name + 1, "=")) {
                next = std::min(ExpressionEnd(tokens, name + 2), end);
                initialiser = CodeRange{&section, name + 2, next};
            } else if (TokenIs(tokens, name + 1, "(")) {
                const size_t close = std::min(ClosingBracket(tokens, name + 2), end);
                initialiser = CodeRange{&section, name + 2, close};
                next = close + 1;
            }
            body.Members.push_back({tokens[name].Text, initialiser});
            if (!TokenIs(tokens, next, ",") || next + 1 >= end ||
                tokens[next + 1].Class != asTC_IDENTIFIER) {
                at = next;
                break;
            }
            name = next + 1;
        }
    }
}

//! Every class and mixin that the section declares with a body
void ReadClasses(const SelfUseSection& section, std::vector<ClassBody>& classes) {
    const ScriptTokenList& tokens = section.Tokens;
    for (size_t at = 0; at + 1 < tokens.size(); ++at) {
        if (tokens[at].Text != "class" || tokens[at + 1].Class != asTC_IDENTIFIER)
            continue;

        ClassBody body;
        body.Name = tokens[at + 1].Text;
        body.Mixin = at > 0 && tokens[at - 1].Text == "mixin";
        size_t open = at + 2;
        if (TokenIs(tokens, open, ":")) {
            for (++open;
                 open < tokens.size() && tokens[open].Text != "{" && tokens[open].Text != ";";
                 ++open) {
                // The last name of each entry ("Outer::Base")
                if (tokens[open].Class == asTC_IDENTIFIER &&
                    (TokenIs(tokens, open + 1, ",") || TokenIs(tokens, open + 1, "{")))
                    body.Bases.push_back(tokens[open].Text);
            }
        }
        if (!TokenIs(tokens, open, "{"))
            continue;

        const size_t close = ClosingBracket(tokens, open + 1);
        ReadClassBody(section, open + 1, close, body);
        classes.push_back(std::move(body));
        at = close;
    }
}

//! The names that code uses: as names of its own or through "this." (a member, or a method
//! called), in a scope ("Base::method", a method called), and whether it hands "this" out
struct NamesUsed {
    std::vector<std::string_view> Own;
    std::vector<std::string_view> Scoped;
    bool HandsOut = false;
};

//! What a method and everything it calls reach of the members of the class being checked: the
//! latest of the class's initialised members, one of the derived classes' initialised members, one
//! of the base classes' members, and whether "this" is handed out
struct Reach {
    std::optional<size_t> LatestOwn;
    std::string_view LatestOwnName;
    std::string_view Derived;
    std::string_view Base;
    bool HandsOut = false;

    void Join(const Reach& other) {
        if (other.LatestOwn && (!LatestOwn || *other.LatestOwn > *LatestOwn)) {
            LatestOwn = other.LatestOwn;
            LatestOwnName = other.LatestOwnName;
        }
        if (Derived.empty())
            Derived = other.Derived;
        if (Base.empty())
            Base = other.Base;
        HandsOut = HandsOut || other.HandsOut;
    }
};

//! The component of each node of a directed graph among its strongly connected components, and
//! their count; a component is numbered after every component it reaches (Tarjan's algorithm,
//! without recursion)
std::vector<size_t> Components(const std::vector<std::vector<size_t>>& edges, size_t& count) {
    constexpr size_t none = static_cast<size_t>(-1);
    const size_t nodes = edges.size();
    std::vector<size_t> index(nodes, none);
    std::vector<size_t> low(nodes, 0);
    std::vector<size_t> component(nodes, none);
    std::vector<bool> open(nodes, false);
    std::vector<size_t> stack;
    // The nodes being visited, each with the next of its edges to follow
    std::vector<std::pair<size_t, size_t>> visiting;
    size_t visited = 0;
    count = 0;

    const auto enter = [&](size_t node) {
        index[node] = low[node] = visited++;
        stack.push_back(node);
        open[node] = true;
        visiting.emplace_back(node, 0);
    };

    for (size_t start = 0; start < nodes; ++start) {
        if (index[start] != none)
            continue;
        enter(start);
        while (!visiting.empty()) {
            const size_t node = visiting.back().first;
            const size_t edge = visiting.back().second;
            if (edge < edges[node].size()) {
                ++visiting.back().second;
                const size_t to = edges[node][edge];
                if (index[to] == none) {
                    enter(to);
                } else if (open[to]) {
                    low[node] = std::min(low[node], index[to]);
                }
                continue;
            }
            if (low[node] == index[node]) {
                size_t member = none;
                do {
                    member = stack.back();
                    stack.pop_back();
                    open[member] = false;
                    component[member] = count;
                } while (member != node);
                ++count;
            }
            visiting.pop_back();
            if (!visiting.empty())
                low[visiting.back().first] = std::min(low[visiting.back().first], low[node]);
        }
    }
    return component;
}

//! What runs while members of the class being checked are not initialised
enum class PieceKind {
    //! A member's initialiser: the class's initialised members from it on wait, and those of
    //! the classes derived from it
    Initialiser,
    //! A constructor before its "super" call: besides, every member of the base classes
    BeforeSuper,
    //! A constructor's body: the initialised members of the classes derived from it
    Constructor
};

struct Piece {
    PieceKind Kind = PieceKind::Initialiser;
    CodeRange Code;
    //! What the code is, for the reason: "the initialiser of 'C::a'"
    std::string What;
    //! Of an initialiser: the member's place among the class's members, and its name
    size_t Member = 0;
    std::string_view MemberName;
};

//! The members of each class, how classes derive from each other, and what the methods that code
//! running in a construction may call reach
class ConstructionCheck {
public:
    explicit ConstructionCheck(const std::vector<std::unique_ptr<SelfUseSection>>& sections) {
        for (const auto& section : sections)
            ReadClasses(*section, Classes);

        std::multimap<std::string_view, size_t> classes;
        std::multimap<std::string_view, size_t> mixins;
        for (size_t i = 0; i < Classes.size(); ++i)
            (Classes[i].Mixin ? mixins : classes).emplace(Classes[i].Name, i);

        Members.resize(Classes.size());
        Methods.resize(Classes.size());
        Derived.resize(Classes.size());
        Bases.resize(Classes.size());
        for (size_t i = 0; i < Classes.size(); ++i) {
            Take(Classes[i], i);
            for (std::string_view base : Classes[i].Bases) {
                for (auto [at, last] = mixins.equal_range(base); at != last; ++at)
                    Take(Classes[at->second], i);
                for (auto [at, last] = classes.equal_range(base); at != last; ++at) {
                    Bases[i].push_back(at->second);
                    if (!Classes[i].Mixin)
                        Derived[at->second].push_back(i);
                }
            }
        }

        for (const ClassBody& body : Classes) {
            for (const ClassMethod& method : body.Methods) {
                MethodNames.insert(method.Name);
                if (const auto property = PropertyOf(method.Name))
                    MethodNames.insert(*property);
                MethodIndex.emplace(&method, MethodList.size());
                MethodList.push_back(&method);
                Uses.push_back(Read(method.Body));
            }
        }
    }

    std::optional<Finding> Find() {
        for (size_t i = 0; i < Classes.size(); ++i) {
            if (Classes[i].Mixin)
                continue;
            if (auto found = FindInClass(i))
                return found;
        }
        return std::nullopt;
    }

private:
    //! Adds the members and methods of the body to those of the class at the index: its own
    //! first, then its mixins', in the order of their initialisation
    void Take(const ClassBody& body, size_t index) {
        for (const ClassMember& member : body.Members)
            Members[index].push_back(&member);
        for (const ClassMethod& method : body.Methods) {
            Methods[index].emplace(method.Name, &method);
            // A property's accessors run where the property's name is used as well
            if (const auto property = PropertyOf(method.Name))
                Methods[index].emplace(*property, &method);
        }
    }

    //! The names that the code uses, each once
    static NamesUsed Read(const CodeRange& code) {
        const ScriptTokenList& tokens = code.In->Tokens;
        std::set<std::string_view> own;
        std::set<std::string_view> scoped;
        NamesUsed names;
        for (size_t at = code.Begin; at < code.End; ++at) {
            if (tokens[at].Text == "this") {
                if (TokenIs(tokens, at + 1, ".") && at + 2 < code.End &&
                    tokens[at + 2].Class == asTC_IDENTIFIER) {
                    own.insert(tokens[at + 2].Text);
                    at += 2;
                } else {
                    names.HandsOut = true;
                }
            } else if (tokens[at].Class == asTC_IDENTIFIER) {
                if (IsOwnName(tokens, at)) {
                    own.insert(tokens[at].Text);
                } else if (tokens[at - 1].Text == "::") {
                    scoped.insert(tokens[at].Text);
                }
            }
        }
        names.Own.assign(own.begin(), own.end());
        names.Scoped.assign(scoped.begin(), scoped.end());
        return names;
    }

    //! The classes that the class derives from (up) or that derive from it, at any remove
    std::vector<size_t> Related(size_t index, bool up) {
        const auto& links = up ? Bases : Derived;
        std::vector<size_t> found;
        std::set<size_t> seen{index};
        std::vector<size_t> next{index};
        while (!next.empty()) {
            const size_t at = next.back();
            next.pop_back();
            for (size_t other : links[at]) {
                ++Work;
                if (seen.insert(other).second) {
                    found.push_back(other);
                    next.push_back(other);
                }
            }
        }
        return found;
    }

    // ------------------------------------ //
    // The class being checked. What needs its bases and derived classes is worked out at the
    // first need, as only code that calls methods or hands "this" out needs it; that work grows
    // with the classes around it and counts against MaxWork.

    //! Every member of the base classes, which code before "super" can name
    const std::set<std::string_view>& BaseMembers() {
        if (!BaseMembersFound) {
            BaseMembersFound = true;
            CollectMembers(true, BaseMemberSet);
        }
        return BaseMemberSet;
    }

    //! The initialised members of the derived classes, which wait for the whole construction of
    //! the class, and which only its methods' overrides reach
    const std::set<std::string_view>& DerivedMembers() {
        if (!DerivedMembersFound) {
            DerivedMembersFound = true;
            CollectMembers(false, DerivedMemberSet);
        }
        return DerivedMemberSet;
    }

    //! Adds the names of every member of the classes that the class being checked derives from
    //! (up), or of the initialised members of those that derive from it
    void CollectMembers(bool up, std::set<std::string_view>& names) {
        for (size_t other : Related(Current, up)) {
            for (const ClassMember* member : Members[other]) {
                ++Work;
                if (up || member->Initialiser)
                    names.insert(member->Name);
            }
        }
    }

    //! The methods of the class, its bases and derived classes by the name that runs them
    const std::map<std::string_view, std::vector<size_t>>& Callable() {
        if (!CallableFound) {
            CallableFound = true;
            std::vector<size_t> classes{Current};
            const std::vector<size_t> bases = Related(Current, true);
            const std::vector<size_t> derived = Related(Current, false);
            classes.insert(classes.end(), bases.begin(), bases.end());
            classes.insert(classes.end(), derived.begin(), derived.end());
            for (size_t other : classes) {
                for (const auto& [called, method] : Methods[other]) {
                    ++Work;
                    CallableMethods[called].push_back(MethodIndex.at(method));
                }
            }
        }
        return CallableMethods;
    }

    //! A member that is not initialised while the piece runs; empty when there is none
    std::string_view Waiting(const Piece& piece) {
        if (piece.Kind == PieceKind::Initialiser)
            return piece.MemberName;
        if (piece.Kind == PieceKind::BeforeSuper) {
            if (!FirstInitialised.empty())
                return FirstInitialised;
            if (!BaseMembers().empty())
                return *BaseMembers().begin();
        }
        return DerivedMembers().empty() ? std::string_view() : *DerivedMembers().begin();
    }

    std::optional<Finding> FindInClass(size_t index) {
        Current = index;
        BaseMembersFound = DerivedMembersFound = CallableFound = ReachFound = false;
        BaseMemberSet.clear();
        DerivedMemberSet.clear();
        CallableMethods.clear();
        Reached.clear();

        const std::string name(Classes[index].Name);
        const std::vector<const ClassMember*>& members = Members[index];
        Initialised.clear();
        FirstInitialised = {};
        for (size_t i = 0; i < members.size(); ++i) {
            if (!members[i]->Initialiser)
                continue;
            Initialised[members[i]->Name] = i;
            if (FirstInitialised.empty())
                FirstInitialised = members[i]->Name;
        }

        for (size_t i = 0; i < members.size(); ++i) {
            if (!members[i]->Initialiser)
                continue;
            const Piece piece{PieceKind::Initialiser, *members[i]->Initialiser,
                              "the initialiser of '" + name + "::" + std::string(members[i]->Name) +
                                  "'",
                              i, members[i]->Name};
            if (auto found = Search(piece))
                return found;
        }

        for (const CodeRange& constructor : Classes[index].Constructors) {
            CodeRange rest = constructor;
            const auto end = Bases[index].empty() ? std::nullopt : SuperCallEnd(constructor);
            if (end) {
                // Returning before "super" leaves every member uninitialised for good
                const ScriptTokenList& tokens = constructor.In->Tokens;
                for (size_t at = constructor.Begin; at < *end; ++at) {
                    if (tokens[at].Text == "return")
                        return FindingAt(*constructor.In, at,
                                         "The constructor of '" + name +
                                             "' returns before its 'super' call, which leaves "
                                             "the object's members not initialised");
                }
                const Piece before{PieceKind::BeforeSuper,
                                   {constructor.In, constructor.Begin, *end},
                                   "the constructor of '" + name + "' before its 'super' call",
                                   0,
                                   {}};
                if (auto found = Search(before))
                    return found;
                rest.Begin = *end;
            }
            const Piece after{
                PieceKind::Constructor, rest, "the constructor of '" + name + "'", 0, {}};
            if (auto found = Search(after))
                return found;
        }
        return std::nullopt;
    }

    //! The index after the last "super(...)" call of the constructor's body
    static std::optional<size_t> SuperCallEnd(const CodeRange& constructor) {
        const ScriptTokenList& tokens = constructor.In->Tokens;
        std::optional<size_t> end;
        for (size_t at = constructor.Begin; at < constructor.End; ++at) {
            if (tokens[at].Text == "super" && TokenIs(tokens, at + 1, "("))
                end = std::min(ClosingBracket(tokens, at + 2) + 1, constructor.End);
        }
        return end;
    }

    //! What the methods that code of the class may call reach. The methods calling each other by
    //! name make a graph, whose strongly connected components each reach the same; each
    //! component is joined with those it reaches, which come before it.
    void WorkOutReach() {
        ReachFound = true;
        const auto& callable = Callable();
        const auto& bases = BaseMembers();
        const auto& derived = DerivedMembers();

        std::vector<size_t> methods;
        std::map<size_t, size_t> node;
        for (const auto& [called, found] : callable) {
            for (size_t method : found) {
                if (node.emplace(method, methods.size()).second)
                    methods.push_back(method);
            }
        }

        std::vector<std::vector<size_t>> edges(methods.size());
        std::vector<Reach> direct(methods.size());
        for (size_t i = 0; i < methods.size(); ++i) {
            const NamesUsed& uses = Uses[methods[i]];
            Reach& reach = direct[i];
            reach.HandsOut = uses.HandsOut;
            for (std::string_view used : uses.Own) {
                ++Work;
                const auto own = Initialised.find(used);
                if (own != Initialised.end() &&
                    (!reach.LatestOwn || own->second > *reach.LatestOwn)) {
                    reach.LatestOwn = own->second;
                    reach.LatestOwnName = used;
                }
                if (reach.Derived.empty() && derived.contains(used))
                    reach.Derived = used;
                if (reach.Base.empty() && bases.contains(used))
                    reach.Base = used;
            }
            for (const auto* names : {&uses.Own, &uses.Scoped}) {
                for (std::string_view used : *names) {
                    const auto found = callable.find(used);
                    if (found == callable.end())
                        continue;
                    for (size_t method : found->second) {
                        ++Work;
                        edges[i].push_back(node.at(method));
                    }
                }
            }
            if (Work > ScriptSelfUse::MaxWork)
                return;
        }

        size_t count = 0;
        const std::vector<size_t> component = Components(edges, count);
        std::vector<std::vector<size_t>> nodes(count);
        for (size_t i = 0; i < methods.size(); ++i)
            nodes[component[i]].push_back(i);
        std::vector<Reach> reach(count);
        for (size_t at = 0; at < count; ++at) {
            for (size_t i : nodes[at]) {
                reach[at].Join(direct[i]);
                for (size_t to : edges[i]) {
                    if (component[to] != at)
                        reach[at].Join(reach[component[to]]);
                }
            }
        }
        for (size_t i = 0; i < methods.size(); ++i)
            Reached.emplace(methods[i], reach[component[i]]);
    }

    //! Whether the piece can name the member while it is not initialised: the class's own
    //! initialised members from an initialiser on, and before "super" the base classes' members
    bool NamesWaiting(const Piece& piece, std::string_view member) {
        if (piece.Kind == PieceKind::Constructor)
            return false;
        const auto own = Initialised.find(member);
        if (own != Initialised.end() && own->second >= piece.Member)
            return true;
        return piece.Kind == PieceKind::BeforeSuper && BaseMembers().contains(member);
    }

    //! A member that a method reaches while the piece runs and it is not initialised; empty when
    //! there is none
    static std::string_view ReachesWaiting(const Piece& piece, const Reach& reach) {
        if (piece.Kind != PieceKind::Constructor && reach.LatestOwn &&
            *reach.LatestOwn >= piece.Member)
            return reach.LatestOwnName;
        if (!reach.Derived.empty())
            return reach.Derived;
        return piece.Kind == PieceKind::BeforeSuper ? reach.Base : std::string_view();
    }

    //! Why a use is refused: of the member, or of "this" handed out while the member waits;
    //! method names the method called, through which the use is reached
    static std::string Reason(const Piece& piece, const std::string& method,
                              std::string_view member, bool handedout) {
        const std::string where =
            method.empty() ? " in " + piece.What + ", where "
                           : " by '" + method + "', which " + piece.What + " calls where ";
        if (handedout)
            return "'this' is handed out" + where + "'" + std::string(member) +
                   "' is not initialised yet";
        return "'" + std::string(member) + "' is used" + where + "it is not initialised yet";
    }

    //! The first use in the code that the piece runs of a member that is not initialised then
    std::optional<Finding> Search(const Piece& piece) {
        const ScriptTokenList& tokens = piece.Code.In->Tokens;
        const auto refuse = [&](size_t at, std::string reason) {
            return FindingAt(*piece.Code.In, at, std::move(reason));
        };

        for (size_t at = piece.Code.Begin; at < piece.Code.End; ++at) {
            if (Work > ScriptSelfUse::MaxWork)
                return refuse(at, TooMuchWork());
            const size_t use = at;
            std::string_view name;
            bool member = false;
            if (tokens[at].Text == "this") {
                if (!TokenIs(tokens, at + 1, ".") || at + 2 >= piece.Code.End ||
                    tokens[at + 2].Class != asTC_IDENTIFIER) {
                    const std::string_view waiting = Waiting(piece);
                    if (!waiting.empty())
                        return refuse(use, Reason(piece, {}, waiting, true));
                    continue;
                }
                at += 2;
                name = tokens[at].Text;
                member = true;
            } else if (tokens[at].Class == asTC_IDENTIFIER) {
                name = tokens[at].Text;
                member = IsOwnName(tokens, at);
                // A method named in a scope ("Base::method") runs as well; another object's
                // members are its own
                if (!member && tokens[at - 1].Text != "::")
                    continue;
            } else {
                continue;
            }

            if (member && NamesWaiting(piece, name))
                return refuse(use, Reason(piece, {}, name, false));
            if (!MethodNames.contains(name))
                continue;

            const auto& callable = Callable();
            if (!ReachFound)
                WorkOutReach();
            if (Work > ScriptSelfUse::MaxWork)
                return refuse(use, TooMuchWork());
            const auto called = callable.find(name);
            if (called == callable.end())
                continue;
            for (size_t method : called->second) {
                const Reach& reach = Reached.at(method);
                const std::string_view waiting = ReachesWaiting(piece, reach);
                const bool handedout = waiting.empty() && reach.HandsOut;
                if (waiting.empty() && !handedout)
                    continue;
                const ClassMethod& body = *MethodList[method];
                return refuse(use,
                              Reason(piece, std::string(body.Owner) + "::" + std::string(body.Name),
                                     handedout ? Waiting(piece) : waiting, handedout));
            }
        }
        return std::nullopt;
    }

    static std::string TooMuchWork() {
        return "The code's classes are too many or derive from each other too deeply for the "
               "check for members used before they are initialised (" +
               std::to_string(ScriptSelfUse::MaxWork) + " steps)";
    }

    std::vector<ClassBody> Classes;
    //! By class: its members in the order of their initialisation, its methods by the name that
    //! runs them, the classes it names as bases and those that name it
    std::vector<std::vector<const ClassMember*>> Members;
    std::vector<std::multimap<std::string_view, const ClassMethod*>> Methods;
    std::vector<std::vector<size_t>> Bases;
    std::vector<std::vector<size_t>> Derived;
    //! Every method by its number, its number, and the names its body uses
    std::vector<const ClassMethod*> MethodList;
    std::map<const ClassMethod*, size_t> MethodIndex;
    std::vector<NamesUsed> Uses;
    //! The names that may run a method (a property's name as well: a method "get_name" may run
    //! where "name" stands)
    std::set<std::string_view> MethodNames;

    //! The class being checked, where each of its initialised members stands among its members,
    //! and what is worked out at the first need
    size_t Current = 0;
    std::map<std::string_view, size_t> Initialised;
    std::string_view FirstInitialised;
    bool BaseMembersFound = false;
    std::set<std::string_view> BaseMemberSet;
    bool DerivedMembersFound = false;
    std::set<std::string_view> DerivedMemberSet;
    bool CallableFound = false;
    std::map<std::string_view, std::vector<size_t>> CallableMethods;
    bool ReachFound = false;
    std::map<size_t, Reach> Reached;
    size_t Work = 0;
};

} // namespace

ScriptSelfUse::ScriptSelfUse() = default;
ScriptSelfUse::~ScriptSelfUse() = default;

void ScriptSelfUse::AddSection(asIScriptEngine* engine, std::string name, std::string code,
                               int lineoffset) {
    auto section = std::make_unique<SelfUseSection>();
    section->Name = std::move(name);
    section->Code = std::move(code);
    section->LineOffset = lineoffset;
    section->Tokens = ReadScriptTokens(engine, section->Code);
    Sections.push_back(std::move(section));
}

std::optional<ScriptSelfUse::Finding> ScriptSelfUse::Find() const {
    for (const auto& section : Sections) {
        const ScriptTokenList& tokens = section->Tokens;
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (!MayStartDeclaration(tokens, i))
                continue;
            if (const auto use = SelfInitialisedIn(tokens, i))
                return FindingAt(*section, *use,
                                 OwnDeclarationReason(std::string(tokens[*use].Text)));
        }
    }
    return ConstructionCheck(Sections).Find();
}

std::string ScriptSelfUse::OwnDeclarationReason(const std::string& name) {
    return "'" + name + "' is used in its own declaration, where it is not initialised yet";
}

} // namespace Korvanesh
