/*
 * Registers the AngelScript add-ons while swapping chosen natives for ones that check their
 * arguments. RegisterAddon hands an add-on's registration function a SubstitutingScriptEngine in
 * place of the real engine, which looks up every function, method and behaviour in that add-on's
 * table and then forwards, replaces, wraps or drops it. When the add-on is done,
 * RequireEveryOneMet throws if a table entry matched nothing or if an unlisted registration takes
 * an object by reference. A table that no longer fits its add-on therefore stops the start-up with
 * a message. The add-ons have to be registered in an order that makes each type known before
 * another declaration names it.
 */
#include "Script/AddonRegistration.h"

#include "Common/Exceptions.h"
#include "Script/CheckedAddonNatives.h"
#include "Script/ForwardingScriptEngine.h"
#include "Script/GenericNatives.h"
#include "Script/NullCheckedNatives.h"

#include <angelscript/datetime.h>
#include <angelscript/scriptany.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptdictionary.h>
#include <angelscript/scriptgrid.h>
#include <angelscript/scripthandle.h>
#include <angelscript/scriptmath.h>
#include <angelscript/scriptmathcomplex.h>
#include <angelscript/scriptstdstring.h>
#include <angelscript/weakref.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! Whether two declarations are the same apart from blanks
bool SameDeclaration(std::string_view first, std::string_view second) {
    // Both sides skip spaces before each comparison, so "const T&in value" matches "const T &in
    // value". Spaces between words are ignored as well, but tabs and line breaks are compared like
    // other characters.
    auto a = first.begin();
    auto b = second.begin();
    while (true) {
        a = std::find_if(a, first.end(), [](char c) { return c != ' '; });
        b = std::find_if(b, second.end(), [](char c) { return c != ' '; });
        // When one side has run out, the two are equal only if the other has too. This keeps a
        // declaration from matching a longer one that starts with it.
        if (a == first.end() || b == second.end())
            return a == first.end() && b == second.end();
        if (*a++ != *b++)
            return false;
    }
}

//! Whether one parameter of a declaration ("const string &in other = \"\"") takes an object by
//! reference that may be unmade
bool ParameterTakesObject(const asIScriptEngine* engine, std::string_view parameter) {
    // The default value is cut off first, since its text could hold a '&' of its own.
    parameter = parameter.substr(0, parameter.find('='));
    // Without a '&' the parameter is passed by value or as a handle. An "&out" parameter is filled
    // by the native and brings no object in, so neither counts.
    const size_t reference = parameter.find('&');
    if (reference == std::string_view::npos || parameter.substr(reference + 1).starts_with("out"))
        return false;

    // The type: the words before the '&', without "const"
    std::string_view type = parameter.substr(0, reference);
    // The cast matters because isspace is undefined for negative values, which a plain char can
    // have.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!type.empty() && blank(type.front()))
        type.remove_prefix(1);
    while (!type.empty() && blank(type.back()))
        type.remove_suffix(1);
    if (type.starts_with("const "))
        type.remove_prefix(6);
    // The variable type, a template's own type parameter and every template instance count as
    // objects without asking the engine.
    if (type == "?" || type == "T" || type.find('<') != std::string_view::npos)
        return true;

    // The engine knows a type only once it is registered, so the answer depends on when this is
    // called. An unknown name gives a negative id and does not count. Primitives such as int64
    // have no object bits in their id and do not count either.
    const int typeId = engine->GetTypeIdByDecl(std::string(type).c_str());
    if (typeId < 0 || !(typeId & asTYPEID_MASK_OBJECT))
        return false;
    const asITypeInfo* info = engine->GetTypeInfoById(typeId);
    // Plain-data types and function types are exempt, so a parameter such as "const less &in",
    // whose type is a funcdef, is not reported.
    return info && !(info->GetFlags() & (asOBJ_POD | asOBJ_FUNCDEF));
}

//! Passes an add-on's registrations on, replacing or leaving out those that substitutions name,
//! and notes a registration that takes an object by reference unchecked
class SubstitutingScriptEngine final : public ForwardingScriptEngine {
public:
    // Keeps a reference to the table, so the vector has to outlive this object. Met has one flag
    // per entry, at the same index.
    SubstitutingScriptEngine(asIScriptEngine* target,
                             const std::vector<AddonSubstitution>& substitutions)
        : ForwardingScriptEngine(target), Substitutions(substitutions),
          Met(substitutions.size(), false) {}

    // Global functions are looked up under an empty object name, which is how the tables list
    // them.
    int RegisterGlobalFunction(const char* declaration, const asSFuncPtr& funcPointer,
                               asDWORD callConv, void* auxiliary) override {
        return Register("", declaration, funcPointer, callConv,
                        [&](const asSFuncPtr& native, asDWORD convention) {
                            // Whether the add-on's own native is being registered is decided by
                            // address: Register passes funcPointer through by reference, so a copy
                            // on the way would make this test fail. The auxiliary pointer was
                            // meant for the add-on's native and is not given to a replacement.
                            return Target->RegisterGlobalFunction(
                                declaration, native, convention,
                                &native == &funcPointer ? auxiliary : nullptr);
                        });
    }

    int RegisterObjectMethod(const char* obj, const char* declaration,
                             const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                             int compositeOffset, bool isCompositeIndirect) override {
        return Register(
            obj, declaration, funcPointer, callConv,
            [&](const asSFuncPtr& native, asDWORD convention) {
                // A replacement is registered without the auxiliary pointer and the composite
                // offset, both of which describe how the add-on's own native reaches its object.
                if (&native != &funcPointer)
                    return Target->RegisterObjectMethod(obj, declaration, native, convention);
                return Target->RegisterObjectMethod(obj, declaration, native, convention, auxiliary,
                                                    compositeOffset, isCompositeIndirect);
            });
    }

    // The kind of behaviour takes no part in the lookup. A table entry matches by object and
    // declaration alone, so it applies to any behaviour of that type declared with the same text.
    int RegisterObjectBehaviour(const char* obj, asEBehaviours behaviour, const char* declaration,
                                const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                                int compositeOffset, bool isCompositeIndirect) override {
        return Register(obj, declaration, funcPointer, callConv,
                        [&](const asSFuncPtr& native, asDWORD convention) {
                            if (&native != &funcPointer)
                                return Target->RegisterObjectBehaviour(obj, behaviour, declaration,
                                                                       native, convention);
                            return Target->RegisterObjectBehaviour(
                                obj, behaviour, declaration, native, convention, auxiliary,
                                compositeOffset, isCompositeIndirect);
                        });
    }

    //! \exception Exception naming the first substitution that no registration matched, or the
    //! first registration that takes an object unchecked
    void RequireEveryOneMet(const std::string& addon) const {
        // Unmatched entries are reported before an unchecked registration, because one changed
        // declaration can cause both: the old text stays unmatched and the new text is not in the
        // table. The missing entry then names what has to be updated.
        for (size_t i = 0; i < Substitutions.size(); ++i) {
            if (Met[i])
                continue;
            const AddonSubstitution& missed = Substitutions[i];
            throw Exception("The script add-on " + addon + " no longer registers \"" +
                            Described(missed.Object, missed.Declaration) +
                            "\", which the engine replaces");
        }
        if (!Problem.empty())
            throw Exception("The script add-on " + addon + " " + Problem);
    }

private:
    //! Registers the substitution's native, or none, in place of the add-on's, or the add-on's
    //! own when no substitution names it
    template <class Registration>
    int Register(std::string_view object, const char* declaration, const asSFuncPtr& native,
                 asDWORD convention, Registration registration) {
        // There are four outcomes: no entry forwards the add-on's native, an empty native drops
        // the registration, an entry without Keep registers the engine's native, and an entry with
        // Keep wraps the add-on's.
        const AddonSubstitution* substitution = Find(object, declaration);
        if (!substitution) {
            // The registration still goes through, and the finding is stored for
            // RequireEveryOneMet to throw later. Only the first one is kept, so the message points
            // at the earliest registration.
            if (Problem.empty() && TakesObjectByReference(Target, declaration)) {
                Problem = "registers \"" + Described(object, declaration) +
                          "\", which takes an object by reference without a check for null";
            }
            return registration(native, convention);
        }
        // An empty function pointer has flag 0, which is what LeftOut stores. The add-on is told
        // that it succeeded, so a check of the return value on its side passes.
        if (substitution->Native.flag == 0)
            return asSUCCESS;
        if (!substitution->Keep)
            return registration(substitution->Native, substitution->CallingConvention);

        // Keep takes over the add-on's native for the wrapper to call, and answers with the
        // calling convention to register the wrapper under. A negative answer means that the
        // native is not of the signature the table names.
        const int kept = substitution->Keep(native, convention);
        if (kept < 0) {
            if (Problem.empty()) {
                Problem = "registers \"" + Described(object, declaration) +
                          "\" with another kind of function than the engine wraps";
            }
            // Nothing is registered in this case. The stored problem makes RequireEveryOneMet
            // throw even if the add-on ignores the return value.
            return asNOT_SUPPORTED;
        }
        return registration(substitution->Native, static_cast<asDWORD>(kept));
    }

    // Gives "string uint length() const" for a method and the bare declaration for a global
    // function, whose object name is empty.
    static std::string Described(std::string_view object, std::string_view declaration) {
        return (object.empty() ? std::string() : std::string(object) + " ") +
               std::string(declaration);
    }

    // Finding an entry also marks it as met, which RequireEveryOneMet relies on. The search stops
    // at the first match, so a second entry with the same object and declaration would stay unmet
    // and make the start-up fail.
    const AddonSubstitution* Find(std::string_view object, const char* declaration) {
        for (size_t i = 0; i < Substitutions.size(); ++i) {
            const AddonSubstitution& substitution = Substitutions[i];
            if (substitution.Object == object &&
                SameDeclaration(substitution.Declaration, declaration)) {
                Met[i] = true;
                return &substitution;
            }
        }
        return nullptr;
    }

    const std::vector<AddonSubstitution>& Substitutions;
    std::vector<bool> Met;
    // The second half of a sentence, completed by RequireEveryOneMet with "The script add-on" and
    // the name. Empty while nothing was found.
    std::string Problem;
};

// The object name is empty, so this can drop global functions but not methods.
AddonSubstitution LeftOut(const char* declaration) {
    return AddonSubstitution{"", declaration, asSFuncPtr(), 0};
}

//! The native, named by the engine, wrapped so that it refuses null objects; a member function's
//! wrapper takes the object first
template <auto Native>
AddonSubstitution Checked(std::string object, std::string declaration,
                          asDWORD convention = asCALL_CDECL_OBJFIRST) {
    // The native is a template argument, so each one gets a wrapper function of its own and
    // nothing has to be stored at run time. Factories are listed with asCALL_CDECL because they
    // have no object to put first.
    return {std::move(object), std::move(declaration), asFUNCTION(CheckedNative<Native>::Run),
            convention};
}

//! The add-on's own native, of the signature, kept and wrapped so that it refuses null objects
template <class Signature, int Tag>
AddonSubstitution Kept(std::string object, std::string declaration) {
    using Native = KeptNative<Signature, Tag>;
    // The convention stays 0 because Register uses the one that Keep returns. Keep and Run are
    // plain functions without a context argument, so the Tag is what separates two natives of one
    // signature, such as findFirst and findFirstOf; with a shared tag they would be the same
    // KeptNative.
    return {std::move(object), std::move(declaration), Native::Run(), 0, &Native::Keep};
}

//! As Kept, for a native that makes a string of its string and number arguments together, which
//! is refused past the bound of one string
template <class Signature, int Tag>
AddonSubstitution KeptAppending(std::string object, std::string declaration) {
    using Native = KeptNative<Signature, Tag, NullCheckDetail::AppendsStrings>;
    return {std::move(object), std::move(declaration), Native::Run(), 0, &Native::Keep};
}

//! As Kept, for an assignment to a string, which is refused past the bound of one string
template <class Signature, int Tag>
AddonSubstitution KeptAssigning(std::string object, std::string declaration) {
    using Native = KeptNative<Signature, Tag, NullCheckDetail::AssignsString>;
    return {std::move(object), std::move(declaration), Native::Run(), 0, &Native::Keep};
}

//! Each kept native of the tables below is one of its own
#define KORVANESH_KEPT(Signature) Kept<Signature, __COUNTER__>
#define KORVANESH_KEPT_APPENDING(Signature) KeptAppending<Signature, __COUNTER__>

using String = std::string;

//! The forms of appending a number to a string, and of adding one to a string either way
template <class Number>
std::vector<AddonSubstitution> NumberAppends(const std::string& number) {
    // Number and its script name have to describe the same type, since one forms the native's
    // signature and the other the declaration. The macro's counter is fixed here once for all
    // instantiations, so it is Number that makes the kept natives of double and float differ. The
    // script operator opAdd_r serves the form with the number on the left, as in 5 + text, and its
    // native takes the string last.
    const char* string = "string";
    return {
        KORVANESH_KEPT_APPENDING(String & (*)(Number, String&))(string, "string &opAddAssign(" +
                                                                            number + ")"),
        KORVANESH_KEPT_APPENDING(String(*)(const String&, Number))(string, "string opAdd(" +
                                                                               number + ") const"),
        KORVANESH_KEPT_APPENDING(String(*)(Number, const String&))(string, "string opAdd_r(" +
                                                                               number + ") const"),
    };
}

std::vector<AddonSubstitution> StringSubstitutions() {
    const char* string = "string";
    using Find = int (*)(const String&, asUINT, const String&);
    using FindBack = int (*)(const String&, int, const String&);
    // Default values belong to the compared text, so "uint start = 0" has to be written as the
    // add-on writes it. The position of String in a signature follows the add-on's native: the
    // finding functions take the object first, while the constructor, both assignments by addition
    // and insert take it last. The length entry has a named tag in place of the counter, so that
    // the same kept native can be named outside this table.
    std::vector<AddonSubstitution> substitutions{
        LeftOut("string formatInt(int64 val, const string &in options = \"\", uint width = 0)"),
        LeftOut("string formatUInt(uint64 val, const string &in options = \"\", uint width = 0)"),
        LeftOut("string formatFloat(double val, const string &in options = \"\", uint width = 0, "
                "uint precision = 0)"),
        LeftOut("int64 parseInt(const string &in, uint base = 10, uint &out byteCount = 0)"),
        LeftOut("uint64 parseUInt(const string &in, uint base = 10, uint &out byteCount = 0)"),
        LeftOut("double parseFloat(const string &in, uint &out byteCount = 0)"),
        {string, "void resize(uint)", KORVANESH_GENERIC_OBJFIRST(&CheckedNatives::StringResize)},
        KORVANESH_KEPT(void (*)(const String&, String*))(string, "void f(const string &in)"),
        KeptAssigning<String& (String::*)(const String&), __COUNTER__>(
            string, "string &opAssign(const string &in)"),
        KORVANESH_KEPT_APPENDING(String & (*)(const String&, String&))(
            string, "string &opAddAssign(const string &in)"),
        KORVANESH_KEPT(bool (*)(const String&, const String&))(
            string, "bool opEquals(const string &in) const"),
        KORVANESH_KEPT(int (*)(const String&, const String&))(string,
                                                              "int opCmp(const string &in) const"),
        KORVANESH_KEPT_APPENDING(String(*)(const String&, const String&))(
            string, "string opAdd(const string &in) const"),
        KORVANESH_KEPT(Find)(string, "int findFirst(const string &in, uint start = 0) const"),
        KORVANESH_KEPT(Find)(string, "int findFirstOf(const string &in, uint start = 0) const"),
        KORVANESH_KEPT(Find)(string, "int findFirstNotOf(const string &in, uint start = 0) const"),
        KORVANESH_KEPT(FindBack)(string, "int findLast(const string &in, int start = -1) const"),
        KORVANESH_KEPT(FindBack)(string, "int findLastOf(const string &in, int start = -1) const"),
        KORVANESH_KEPT(FindBack)(string,
                                 "int findLastNotOf(const string &in, int start = -1) const"),
        KORVANESH_KEPT_APPENDING(void (*)(asUINT, const String&, String&))(
            string, "void insert(uint pos, const string &in other)"),
        Kept<NullCheckDetail::ScriptStringLengthNative, NullCheckDetail::ScriptStringLengthTag>(
            string, "uint length() const"),
    };
    // Adds three entries for each of the five number types, 15 in all. Every pair has to match a
    // type the add-on registers, since a surplus entry would never be met.
    for (auto numbers : {NumberAppends<double>("double"), NumberAppends<float>("float"),
                         NumberAppends<int64_t>("int64"), NumberAppends<uint64_t>("uint64"),
                         NumberAppends<bool>("bool")})
        substitutions.insert(substitutions.end(), numbers.begin(), numbers.end());
    return substitutions;
}

std::vector<AddonSubstitution> StringUtilitySubstitutions() {
    // The method split is looked up under "string" and the global join under an empty object name.
    // Both declarations name array<string>, so the string and array add-ons have to be registered
    // earlier.
    return {
        {"string", "array<string>@ split(const string &in) const",
         KORVANESH_GENERIC_OBJFIRST(&CheckedNatives::StringSplit)},
        {"", "string join(const array<string> &in, const string &in)",
         KORVANESH_GENERIC(&CheckedNatives::StringJoin)},
    };
}

std::vector<AddonSubstitution> ArraySubstitutions() {
    namespace C = CheckedNatives;
    const char* array = "array<T>";
    using Array = CScriptArray;
    // Entries that take an element or another array by reference go through Checked; those with
    // nothing but numbers register the engine's function directly. The first "int&in" of the
    // factories is how AngelScript passes a template's type information, and they use asCALL_CDECL
    // because no object exists yet. The casts pick one overload where the name alone is ambiguous:
    // Find exists with and without a start index, and each form has its own script declaration.
    return {
        {array, "array<T>@ f(int&in, uint length) explicit", asFUNCTION(C::ArrayOfLength),
         asCALL_CDECL},
        Checked<&C::ArrayOfValue>(array, "array<T>@ f(int&in, uint length, const T &in value)",
                                  asCALL_CDECL),
        {array, "array<T>@ f(int&in type, int&in list) {repeat T}", asFUNCTION(C::ArrayFromList),
         asCALL_CDECL},
        Checked<&C::ArrayInsertAt>(array, "void insertAt(uint index, const T&in value)"),
        Checked<&C::ArrayInsertArrayAt>(array, "void insertAt(uint index, const array<T>& arr)"),
        Checked<&C::ArrayInsertLast>(array, "void insertLast(const T&in value)"),
        {array, "void removeRange(uint start, uint count)", asFUNCTION(C::ArrayRemoveRange),
         asCALL_CDECL_OBJFIRST},
        {array, "void reserve(uint length)", asFUNCTION(C::ArrayReserve), asCALL_CDECL_OBJFIRST},
        {array, "void resize(uint length)", asFUNCTION(C::ArrayResize), asCALL_CDECL_OBJFIRST},
        {array, "void sortAsc(uint startAt, uint count)", asFUNCTION(C::ArraySortAsc),
         asCALL_CDECL_OBJFIRST},
        {array, "void sortDesc(uint startAt, uint count)", asFUNCTION(C::ArraySortDesc),
         asCALL_CDECL_OBJFIRST},
        {array, "void sortAsc()", asFUNCTION(C::ArraySortAllAsc), asCALL_CDECL_OBJFIRST},
        {array, "void sortDesc()", asFUNCTION(C::ArraySortAllDesc), asCALL_CDECL_OBJFIRST},
        {array, "void sort(const less &in, uint startAt = 0, uint count = uint(-1))",
         asFUNCTION(C::ArraySortBy), asCALL_CDECL_OBJFIRST},
        Checked<static_cast<Array& (Array::*)(const Array&)>(&Array::operator=)>(
            array, "array<T> &opAssign(const array<T>&in)"),
        Checked < &Array::operator==>(array, "bool opEquals(const array<T>&in) const"),
        Checked<static_cast<int (Array::*)(void*) const>(&Array::Find)>(
            array, "int find(const T&in if_handle_then_const value) const"),
        Checked<static_cast<int (Array::*)(asUINT, void*) const>(&Array::Find)>(
            array, "int find(uint startAt, const T&in if_handle_then_const value) const"),
        Checked<static_cast<int (Array::*)(void*) const>(&Array::FindByRef)>(
            array, "int findByRef(const T&in if_handle_then_const value) const"),
        Checked<static_cast<int (Array::*)(asUINT, void*) const>(&Array::FindByRef)>(
            array, "int findByRef(uint startAt, const T&in if_handle_then_const value) const"),
    };
}

std::vector<AddonSubstitution> GridSubstitutions() {
    namespace C = CheckedNatives;
    const char* grid = "grid<T>";
    // Only the factory with a fill value takes an element by reference, so it is the one wrapped
    // by Checked. In the list pattern, repeat_same requires every inner list to be as long as the
    // first, which keeps the rows of a grid equal.
    return {
        {grid, "grid<T>@ f(int&in, uint, uint)", asFUNCTION(C::GridOfSize), asCALL_CDECL},
        Checked<&C::GridOfValue>(grid, "grid<T>@ f(int&in, uint, uint, const T &in)", asCALL_CDECL),
        {grid, "grid<T>@ f(int&in type, int&in list) {repeat {repeat_same T}}",
         asFUNCTION(C::GridFromList), asCALL_CDECL},
        {grid, "void resize(uint width, uint height)", asFUNCTION(C::GridResize),
         asCALL_CDECL_OBJFIRST},
    };
}

std::vector<AddonSubstitution> DictionarySubstitutions() {
    const char* value = "dictionaryValue";
    const char* dictionary = "dictionary";
    using Value = CScriptDictValue;
    using Dictionary = CScriptDictionary;
    using AssignValue = Value& (*)(const Value&, Value*);
    using AssignVariable = Value& (*)(void*, int, Value*);
    // A "?&in" or "?&out" parameter reaches the native as two arguments, a pointer and a type id,
    // which explains the void* and int in these signatures. The get methods are listed for their
    // key: the "&out" value would not count as an object, but "const string &in" does. The casts
    // choose between the overloads for any type, int64 and double, and between the const and the
    // changing index operator.
    return {
        KORVANESH_KEPT(AssignValue)(value, "dictionaryValue &opAssign(const dictionaryValue &in)"),
        KORVANESH_KEPT(AssignVariable)(value, "dictionaryValue &opHndlAssign(const ?&in)"),
        KORVANESH_KEPT(AssignValue)(value,
                                    "dictionaryValue &opHndlAssign(const dictionaryValue &in)"),
        KORVANESH_KEPT(AssignVariable)(value, "dictionaryValue &opAssign(const ?&in)"),
        Checked < &Dictionary::operator=>(dictionary, "dictionary &opAssign(const dictionary &in)"),
        Checked<static_cast<void (Dictionary::*)(const String&, void*, int)>(&Dictionary::Set)>(
            dictionary, "void set(const string &in, const ?&in)"),
        Checked<static_cast<bool (Dictionary::*)(const String&, void*, int) const>(
            &Dictionary::Get)>(dictionary, "bool get(const string &in, ?&out) const"),
        Checked<static_cast<void (Dictionary::*)(const String&, const asINT64&)>(&Dictionary::Set)>(
            dictionary, "void set(const string &in, const int64&in)"),
        Checked<static_cast<bool (Dictionary::*)(const String&, asINT64&) const>(&Dictionary::Get)>(
            dictionary, "bool get(const string &in, int64&out) const"),
        Checked<static_cast<void (Dictionary::*)(const String&, const double&)>(&Dictionary::Set)>(
            dictionary, "void set(const string &in, const double&in)"),
        Checked<static_cast<bool (Dictionary::*)(const String&, double&) const>(&Dictionary::Get)>(
            dictionary, "bool get(const string &in, double&out) const"),
        Checked<&Dictionary::Exists>(dictionary, "bool exists(const string &in) const"),
        Checked<&Dictionary::Delete>(dictionary, "bool delete(const string &in)"),
        Checked<static_cast<Value* (Dictionary::*)(const String&)>(&Dictionary::operator[])>(
            dictionary, "dictionaryValue &opIndex(const string &in)"),
        Checked<static_cast<const Value* (Dictionary::*)(const String&) const>(
            &Dictionary::operator[])>(dictionary,
                                      "const dictionaryValue &opIndex(const string &in) const"),
    };
}

std::vector<AddonSubstitution> HandleSubstitutions() {
    const char* ref = "ref";
    using Handle = CScriptHandle;
    // A kept signature has to be of the same kind as the add-on's native, free function or member.
    // The two constructors are free functions that take the handle first, while the assignment
    // from "?" is a member function. If the add-on changed one kind to the other, Keep would
    // refuse it and the start-up would fail.
    return {
        KORVANESH_KEPT(void (*)(Handle*, const Handle&))(ref, "void f(const ref &in)"),
        KORVANESH_KEPT(void (*)(Handle*, void*, int))(ref, "void f(const ?&in)"),
        Checked < &Handle::operator=>(ref, "ref &opHndlAssign(const ref &in)"),
        KORVANESH_KEPT(Handle & (Handle::*)(void*, int))(ref, "ref &opHndlAssign(const ?&in)"),
        Checked < &Handle::operator==>(ref, "bool opEquals(const ref &in) const"),
        Checked<&Handle::Equals>(ref, "bool opEquals(const ?&in) const"),
    };
}

//! The declaration "<object> &<method>(const <other><T> &in)" of a weak reference's assignment
std::string WeakAssignment(const std::string& object, const char* method,
                           const std::string& other) {
    // For "weakref<T>", "opHndlAssign" and "weakref" this gives "weakref<T> &opHndlAssign(const
    // weakref<T> &in)".
    return object + " &" + method + "(const " + other + "<T> &in)";
}

std::vector<AddonSubstitution> WeakReferenceSubstitutions() {
    using Weak = CScriptWeakRef;
    std::vector<AddonSubstitution> substitutions;
    // A const_weakref takes a weakref as well
    for (const std::string type : {"weakref", "const_weakref"}) {
        const std::string object = type + "<T>";
        const std::vector<std::string> others = type == "weakref"
                                                    ? std::vector<std::string>{type}
                                                    : std::vector<std::string>{type, "weakref"};
        // Assignment by value exists for a type's own kind alone, handle assignment and comparison
        // for each accepted kind. That makes three entries for weakref and five for const_weakref,
        // eight in all. Both script types share the natives of CScriptWeakRef, so only the
        // declarations differ.
        for (const std::string& other : others) {
            if (other == type) {
                substitutions.push_back(
                    Checked < &Weak::operator=>(object, WeakAssignment(object, "opAssign", other)));
            }
            substitutions.push_back(
                Checked < &Weak::operator=>(object, WeakAssignment(object, "opHndlAssign", other)));
            substitutions.push_back(
                Checked <
                &Weak::operator==>(object, "bool opEquals(const " + other + "<T> &in) const"));
        }
    }
    return substitutions;
}

std::vector<AddonSubstitution> AnySubstitutions() {
    const char* any = "any";
    using Any = CScriptAny;
    // The factory is a generic function, which reads its arguments from the call object, so its
    // kept signature is asGENFUNC_t with no visible parameters. The assignment takes the object
    // last.
    return {
        KORVANESH_KEPT(asGENFUNC_t)(any, "any@ f(?&in) explicit"),
        KORVANESH_KEPT(Any & (*)(const Any&, Any*))(any, "any &opAssign(any&in)"),
        Checked<static_cast<void (Any::*)(void*, int)>(&Any::Store)>(any, "void store(?&in)"),
    };
}

} // namespace

// Cuts the parameter list into single parameters and stops at the first one that takes an object.
// A declaration without a '(' has no parameters and gives false.
bool TakesObjectByReference(const asIScriptEngine* engine, std::string_view declaration) {
    const size_t open = declaration.find('(');
    if (open == std::string_view::npos)
        return false;
    // The parameters, split at the commas outside brackets; a default value ends at the next
    int depth = 0;
    size_t start = open + 1;
    // Depth counts open '(' and '<' inside the list, so a comma or a ')' ends a parameter only at
    // depth 0. In "uint startAt = 0, uint count = uint(-1))" the bracket after "uint" raises depth
    // to 1 and its partner lowers it to 0, so the last ')' closes the list. An empty list yields
    // one empty parameter, which takes nothing.
    for (size_t at = start; at < declaration.size() && depth >= 0; ++at) {
        const char c = declaration[at];
        if (c == '(' || c == '<') {
            ++depth;
            continue;
        }
        if ((c == ')' || c == '>') && depth > 0) {
            --depth;
            continue;
        }
        if (depth > 0 || (c != ',' && c != ')'))
            continue;
        if (ParameterTakesObject(engine, declaration.substr(start, at - start)))
            return true;
        // Whatever follows the list, such as "const", "explicit" or a list pattern, is not
        // examined.
        if (c == ')')
            break;
        start = at + 1;
    }
    return false;
}

void RegisterAddon(asIScriptEngine* engine, const std::string& addon,
                   const std::vector<AddonSubstitution>& substitutions,
                   const std::function<void(asIScriptEngine*)>& registration) {
    SubstitutingScriptEngine substituting(engine, substitutions);
    // The add-on registers everything before the table is checked, because an entry can only be
    // called unmet at the end. If the check throws, the registrations already passed on stay in
    // the engine. The substituting engine lives on this stack frame, so the registration function
    // must not keep its pointer.
    registration(&substituting);
    substituting.RequireEveryOneMet(addon);
}

// The order follows the types: strings and arrays come before the string utilities, whose
// declarations name both, and strings come before the dictionary, whose keys they are. An empty
// table does not switch the check off: the math, complex and datetime add-ons still fail if they
// take an object by reference.
void RegisterScriptAddons(asIScriptEngine* engine) {
    RegisterAddon(engine, "math", {}, RegisterScriptMath);
    RegisterAddon(engine, "complex", {}, RegisterScriptMathComplex);
    RegisterAddon(engine, "string", StringSubstitutions(), RegisterStdString);
    // The lambda supplies the second argument, which makes this the default array type, so scripts
    // can write int[] for array<int>.
    RegisterAddon(engine, "array", ArraySubstitutions(),
                  [](asIScriptEngine* substituting) { RegisterScriptArray(substituting, true); });
    RegisterAddon(engine, "string utilities", StringUtilitySubstitutions(), RegisterStdStringUtils);
    RegisterAddon(engine, "datetime", {}, RegisterScriptDateTime);
    RegisterAddon(engine, "dictionary", DictionarySubstitutions(), RegisterScriptDictionary);
    RegisterAddon(engine, "grid", GridSubstitutions(), RegisterScriptGrid);
    RegisterAddon(engine, "ref", HandleSubstitutions(), RegisterScriptHandle);
    RegisterAddon(engine, "weakref", WeakReferenceSubstitutions(), RegisterScriptWeakRef);
    RegisterAddon(engine, "any", AnySubstitutions(), RegisterScriptAny);
}

} // namespace Korvanesh
