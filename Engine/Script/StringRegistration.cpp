/*
 * Registers the standard string add-on with a script engine while keeping its number formatting
 * and parsing functions away from scripts. RegisterStdStringWithoutFormatting puts a
 * FilteredScriptEngine in front of the real engine and hands it to RegisterStdString, which uses
 * it like any other engine. The filter sits in RegisterGlobalFunction: DeclaredName takes the name
 * out of the declaration, and a name in LeftOutFunctions is answered with success but not passed
 * on. The other calls go to Target unchanged, so the wrapper has no state but that pointer, and
 * what was registered stays in the real engine when the wrapper goes.
 */
#include "Script/StringRegistration.h"

#include <angelscript.h>
#include <angelscript/scriptstdstring.h>

#include <array>
#include <string_view>

using namespace AngelScript;

namespace Korvanesh {
namespace {

//! The string add-on's global functions that format numbers into buffers of a fixed size,
//! unchecked, and their parsing counterparts; scripts get none of them
constexpr std::array<std::string_view, 6> LeftOutFunctions{"formatInt", "formatUInt", "formatFloat",
                                                           "parseInt",  "parseUInt",  "parseFloat"};

//! The name of the function that a declaration declares: the name before its parameters
std::string_view DeclaredName(std::string_view declaration) {
    // The first bracket ends the name, so brackets in default arguments further on don't matter.
    // From "int64 parseInt(const string &in)" this leaves "int64 parseInt".
    const size_t parameters = declaration.find('(');
    // A declaration without parameters gives an empty name, which equals none of the left-out
    // names, so it goes on to the target engine.
    if (parameters == std::string_view::npos)
        return {};
    std::string_view before = declaration.substr(0, parameters);
    // Blanks before the bracket must go first: for "int f (int)" the search below would otherwise
    // stop at the blank after f and give an empty name.
    while (!before.empty() && before.back() == ' ')
        before.remove_suffix(1);
    // A return type may end in '&' or '@' with no blank before the name, so "string &f" and
    // "string@f" both give "f". In "string formatInt" the last separator is the blank at 6, and
    // the name starts at 7.
    const size_t space = before.find_last_of(" &@");
    return space == std::string_view::npos ? before : before.substr(space + 1);
}

//! A script engine that passes every call on to another one, but takes the global functions of
//! LeftOutFunctions without registering them. An add-on registers through it what it registers
//! alone; the engine it passes to gets everything else.
class FilteredScriptEngine final : public asIScriptEngine {
public:
    // Stores the pointer without adding a reference, so the target must outlive the wrapper.
    explicit FilteredScriptEngine(asIScriptEngine* target) : Target(target) {}
    // Leaves the target's reference count alone, as the constructor added nothing to it.
    ~FilteredScriptEngine() override = default;

    FilteredScriptEngine(const FilteredScriptEngine&) = delete;
    FilteredScriptEngine& operator=(const FilteredScriptEngine&) = delete;

    // The methods of asIScriptEngine are pure virtual, so one that is not forwarded makes this
    // class abstract, and creating it fails to compile. The override marks do the same for a
    // signature that no longer matches the library's.
    [[nodiscard]] int AddRef() const override;
    [[nodiscard]] int Release() const override;
    int ShutDownAndRelease() override;
    int SetEngineProperty(asEEngineProp property, asPWORD value) override;
    [[nodiscard]] asPWORD GetEngineProperty(asEEngineProp property) const override;
    int SetMessageCallback(const asSFuncPtr& callback, void* obj, asDWORD callConv) override;
    int ClearMessageCallback() override;
    int WriteMessage(const char* section, int row, int col, asEMsgType type,
                     const char* message) override;
    int SetJITCompiler(asIJITCompiler* compiler) override;
    [[nodiscard]] asIJITCompiler* GetJITCompiler() const override;
    // The overrides give no default arguments. The add-on calls through an asIScriptEngine
    // pointer, so the defaults of the interface apply, and the values arrive here already filled
    // in.
    int RegisterGlobalFunction(const char* declaration, const asSFuncPtr& funcPointer,
                               asDWORD callConv, void* auxiliary) override;
    [[nodiscard]] asUINT GetGlobalFunctionCount() const override;
    [[nodiscard]] asIScriptFunction* GetGlobalFunctionByIndex(asUINT index) const override;
    [[nodiscard]] asIScriptFunction*
    GetGlobalFunctionByDecl(const char* declaration) const override;
    int RegisterGlobalProperty(const char* declaration, void* pointer) override;
    [[nodiscard]] asUINT GetGlobalPropertyCount() const override;
    [[nodiscard]] int GetGlobalPropertyByIndex(asUINT index, const char** name,
                                               const char** nameSpace, int* typeId, bool* isConst,
                                               const char** configGroup, void** pointer,
                                               asDWORD* accessMask) const override;
    [[nodiscard]] int GetGlobalPropertyIndexByName(const char* name) const override;
    [[nodiscard]] int GetGlobalPropertyIndexByDecl(const char* decl) const override;
    int RegisterObjectType(const char* obj, int byteSize, asDWORD flags) override;
    int RegisterObjectProperty(const char* obj, const char* declaration, int byteOffset,
                               int compositeOffset, bool isCompositeIndirect) override;
    int RegisterObjectMethod(const char* obj, const char* declaration,
                             const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                             int compositeOffset, bool isCompositeIndirect) override;
    int RegisterObjectBehaviour(const char* obj, asEBehaviours behaviour, const char* declaration,
                                const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                                int compositeOffset, bool isCompositeIndirect) override;
    int RegisterInterface(const char* name) override;
    int RegisterInterfaceMethod(const char* intf, const char* declaration) override;
    [[nodiscard]] asUINT GetObjectTypeCount() const override;
    [[nodiscard]] asITypeInfo* GetObjectTypeByIndex(asUINT index) const override;
    int RegisterStringFactory(const char* datatype, asIStringFactory* factory) override;
    [[nodiscard]] int GetStringFactoryReturnTypeId(asDWORD* flags) const override;
    int RegisterDefaultArrayType(const char* type) override;
    [[nodiscard]] int GetDefaultArrayTypeId() const override;
    int RegisterEnum(const char* type) override;
    int RegisterEnumValue(const char* type, const char* name, int value) override;
    [[nodiscard]] asUINT GetEnumCount() const override;
    [[nodiscard]] asITypeInfo* GetEnumByIndex(asUINT index) const override;
    int RegisterFuncdef(const char* decl) override;
    [[nodiscard]] asUINT GetFuncdefCount() const override;
    [[nodiscard]] asITypeInfo* GetFuncdefByIndex(asUINT index) const override;
    int RegisterTypedef(const char* type, const char* decl) override;
    [[nodiscard]] asUINT GetTypedefCount() const override;
    [[nodiscard]] asITypeInfo* GetTypedefByIndex(asUINT index) const override;
    int BeginConfigGroup(const char* groupName) override;
    int EndConfigGroup() override;
    int RemoveConfigGroup(const char* groupName) override;
    asDWORD SetDefaultAccessMask(asDWORD defaultMask) override;
    int SetDefaultNamespace(const char* nameSpace) override;
    [[nodiscard]] const char* GetDefaultNamespace() const override;
    asIScriptModule* GetModule(const char* module, asEGMFlags flag) override;
    int DiscardModule(const char* module) override;
    [[nodiscard]] asUINT GetModuleCount() const override;
    [[nodiscard]] asIScriptModule* GetModuleByIndex(asUINT index) const override;
    [[nodiscard]] asIScriptFunction* GetFunctionById(int funcId) const override;
    [[nodiscard]] int GetTypeIdByDecl(const char* decl) const override;
    [[nodiscard]] const char* GetTypeDeclaration(int typeId, bool includeNamespace) const override;
    [[nodiscard]] int GetSizeOfPrimitiveType(int typeId) const override;
    [[nodiscard]] asITypeInfo* GetTypeInfoById(int typeId) const override;
    [[nodiscard]] asITypeInfo* GetTypeInfoByName(const char* name) const override;
    [[nodiscard]] asITypeInfo* GetTypeInfoByDecl(const char* decl) const override;
    asIScriptContext* CreateContext() override;
    void* CreateScriptObject(const asITypeInfo* type) override;
    void* CreateScriptObjectCopy(void* obj, const asITypeInfo* type) override;
    void* CreateUninitializedScriptObject(const asITypeInfo* type) override;
    asIScriptFunction* CreateDelegate(asIScriptFunction* func, void* obj) override;
    int AssignScriptObject(void* dstObj, void* srcObj, const asITypeInfo* type) override;
    void ReleaseScriptObject(void* obj, const asITypeInfo* type) override;
    void AddRefScriptObject(void* obj, const asITypeInfo* type) override;
    int RefCastObject(void* obj, asITypeInfo* fromType, asITypeInfo* toType, void** newPtr,
                      bool useOnlyImplicitCast) override;
    [[nodiscard]] asILockableSharedBool*
    GetWeakRefFlagOfScriptObject(void* obj, const asITypeInfo* type) const override;
    asIScriptContext* RequestContext() override;
    void ReturnContext(asIScriptContext* ctx) override;
    int SetContextCallbacks(asREQUESTCONTEXTFUNC_t requestCtx, asRETURNCONTEXTFUNC_t returnCtx,
                            void* param) override;
    [[nodiscard]] asETokenClass ParseToken(const char* string, size_t stringLength,
                                           asUINT* tokenLength) const override;
    int GarbageCollect(asDWORD flags, asUINT numIterations) override;
    void GetGCStatistics(asUINT* currentSize, asUINT* totalDestroyed, asUINT* totalDetected,
                         asUINT* newObjects, asUINT* totalNewDestroyed) const override;
    int NotifyGarbageCollectorOfNewObject(void* obj, asITypeInfo* type) override;
    int GetObjectInGC(asUINT idx, asUINT* seqNbr, void** obj, asITypeInfo** type) override;
    void GCEnumCallback(void* reference) override;
    void ForwardGCEnumReferences(void* ref, asITypeInfo* type) override;
    void ForwardGCReleaseReferences(void* ref, asITypeInfo* type) override;
    void SetCircularRefDetectedCallback(asCIRCULARREFFUNC_t callback, void* param) override;
    void* SetUserData(void* data, asPWORD type) override;
    [[nodiscard]] void* GetUserData(asPWORD type) const override;
    void SetEngineUserDataCleanupCallback(asCLEANENGINEFUNC_t callback, asPWORD type) override;
    void SetModuleUserDataCleanupCallback(asCLEANMODULEFUNC_t callback, asPWORD type) override;
    void SetContextUserDataCleanupCallback(asCLEANCONTEXTFUNC_t callback, asPWORD type) override;
    void SetFunctionUserDataCleanupCallback(asCLEANFUNCTIONFUNC_t callback, asPWORD type) override;
    void SetTypeInfoUserDataCleanupCallback(asCLEANTYPEINFOFUNC_t callback, asPWORD type) override;
    void SetScriptObjectUserDataCleanupCallback(asCLEANSCRIPTOBJECTFUNC_t callback,
                                                asPWORD type) override;
    int SetTranslateAppExceptionCallback(asSFuncPtr callback, void* param, int callConv) override;

private:
    // Not owned, and fixed for the wrapper's life. The const is on the pointer and not on the
    // engine, which the registering calls change.
    asIScriptEngine* const Target;
};

// Goes by the name alone, so a function is left out whatever its return type and parameters are.
// The declaration must be a null-terminated string, since its length is measured here before the
// target sees it.
int FilteredScriptEngine::RegisterGlobalFunction(const char* declaration,
                                                 const asSFuncPtr& funcPointer, asDWORD callConv,
                                                 void* auxiliary) {
    const std::string_view name = DeclaredName(declaration);
    // Whole names are compared, so a function called "formatInterval" would still be registered.
    for (const std::string_view leftout : LeftOutFunctions) {
        // The answer has to look like a success, because the add-on asserts that its registrations
        // return nothing negative. It is only a status: unlike the target's answer, it is not the
        // id of a function.
        if (name == leftout)
            return asSUCCESS;
    }
    // The target's own result goes back, so a registration that it refuses is still reported to
    // the caller.
    return Target->RegisterGlobalFunction(declaration, funcPointer, callConv, auxiliary);
}

// References are counted on the target. The wrapper itself is not counted and lives as long as its
// variable.
int FilteredScriptEngine::AddRef() const {
    return Target->AddRef();
}

// Never destroys the wrapper. A call without a matching AddRef takes away a reference that
// somebody else holds on the target.
int FilteredScriptEngine::Release() const {
    return Target->Release();
}

// Shuts down the real engine and not just the wrapper, so neither may be used for further calls
// once the last reference is gone.
int FilteredScriptEngine::ShutDownAndRelease() {
    return Target->ShutDownAndRelease();
}

// Settings belong to the target, so a property changed through the wrapper stays changed after the
// wrapper is gone.
int FilteredScriptEngine::SetEngineProperty(asEEngineProp property, asPWORD value) {
    return Target->SetEngineProperty(property, value);
}

asPWORD FilteredScriptEngine::GetEngineProperty(asEEngineProp property) const {
    return Target->GetEngineProperty(property);
}

// Replaces the callback of the real engine, which keeps obj as well, so both must stay valid for
// longer than the wrapper does.
int FilteredScriptEngine::SetMessageCallback(const asSFuncPtr& callback, void* obj,
                                             asDWORD callConv) {
    return Target->SetMessageCallback(callback, obj, callConv);
}

int FilteredScriptEngine::ClearMessageCallback() {
    return Target->ClearMessageCallback();
}

// The message reaches the callback set on the target, whether it was set through the wrapper or
// directly.
int FilteredScriptEngine::WriteMessage(const char* section, int row, int col, asEMsgType type,
                                       const char* message) {
    return Target->WriteMessage(section, row, col, type, message);
}

// The target keeps the address, so the compiler must live as long as the engine may use it, not
// only as long as the wrapper.
int FilteredScriptEngine::SetJITCompiler(asIJITCompiler* compiler) {
    return Target->SetJITCompiler(compiler);
}

asIJITCompiler* FilteredScriptEngine::GetJITCompiler() const {
    return Target->GetJITCompiler();
}

// A left-out function is not counted, since it did not reach the target, while functions
// registered on the target directly are.
asUINT FilteredScriptEngine::GetGlobalFunctionCount() const {
    return Target->GetGlobalFunctionCount();
}

// Indices are the target's, so walking them up to GetGlobalFunctionCount meets no gap where a
// function was left out.
asIScriptFunction* FilteredScriptEngine::GetGlobalFunctionByIndex(asUINT index) const {
    return Target->GetGlobalFunctionByIndex(index);
}

// RegisterGlobalFunction answering success does not mean that the function can be found here: a
// left-out one is unknown to the target.
asIScriptFunction* FilteredScriptEngine::GetGlobalFunctionByDecl(const char* declaration) const {
    return Target->GetGlobalFunctionByDecl(declaration);
}

// Properties are not filtered. The target keeps the address, so the variable must live as long as
// the engine and its scripts use it.
int FilteredScriptEngine::RegisterGlobalProperty(const char* declaration, void* pointer) {
    return Target->RegisterGlobalProperty(declaration, pointer);
}

asUINT FilteredScriptEngine::GetGlobalPropertyCount() const {
    return Target->GetGlobalPropertyCount();
}

// The out pointers go on as given and are filled by the target, with an index that counts the
// target's properties.
int FilteredScriptEngine::GetGlobalPropertyByIndex(asUINT index, const char** name,
                                                   const char** nameSpace, int* typeId,
                                                   bool* isConst, const char** configGroup,
                                                   void** pointer, asDWORD* accessMask) const {
    return Target->GetGlobalPropertyByIndex(index, name, nameSpace, typeId, isConst, configGroup,
                                            pointer, accessMask);
}

int FilteredScriptEngine::GetGlobalPropertyIndexByName(const char* name) const {
    return Target->GetGlobalPropertyIndexByName(name);
}

int FilteredScriptEngine::GetGlobalPropertyIndexByDecl(const char* decl) const {
    return Target->GetGlobalPropertyIndexByDecl(decl);
}

// The string type itself takes this way. Its size and flags must arrive unchanged, as the engine
// reserves room for the objects and passes them to native functions by these values.
int FilteredScriptEngine::RegisterObjectType(const char* obj, int byteSize, asDWORD flags) {
    return Target->RegisterObjectType(obj, byteSize, flags);
}

int FilteredScriptEngine::RegisterObjectProperty(const char* obj, const char* declaration,
                                                 int byteOffset, int compositeOffset,
                                                 bool isCompositeIndirect) {
    return Target->RegisterObjectProperty(obj, declaration, byteOffset, compositeOffset,
                                          isCompositeIndirect);
}

// Methods are not filtered, so one that shares its name with a left-out function would still be
// registered.
int FilteredScriptEngine::RegisterObjectMethod(const char* obj, const char* declaration,
                                               const asSFuncPtr& funcPointer, asDWORD callConv,
                                               void* auxiliary, int compositeOffset,
                                               bool isCompositeIndirect) {
    return Target->RegisterObjectMethod(obj, declaration, funcPointer, callConv, auxiliary,
                                        compositeOffset, isCompositeIndirect);
}

// The constructors and the destructor of the string type are registered as behaviours. Without
// them the target would hold a value type that it could not create or destroy properly.
int FilteredScriptEngine::RegisterObjectBehaviour(const char* obj, asEBehaviours behaviour,
                                                  const char* declaration,
                                                  const asSFuncPtr& funcPointer, asDWORD callConv,
                                                  void* auxiliary, int compositeOffset,
                                                  bool isCompositeIndirect) {
    return Target->RegisterObjectBehaviour(obj, behaviour, declaration, funcPointer, callConv,
                                           auxiliary, compositeOffset, isCompositeIndirect);
}

int FilteredScriptEngine::RegisterInterface(const char* name) {
    return Target->RegisterInterface(name);
}

int FilteredScriptEngine::RegisterInterfaceMethod(const char* intf, const char* declaration) {
    return Target->RegisterInterfaceMethod(intf, declaration);
}

asUINT FilteredScriptEngine::GetObjectTypeCount() const {
    return Target->GetObjectTypeCount();
}

asITypeInfo* FilteredScriptEngine::GetObjectTypeByIndex(asUINT index) const {
    return Target->GetObjectTypeByIndex(index);
}

// The target asks the factory for string constants while it compiles scripts, long after the
// wrapper is gone, so the factory must live as long as the target needs it.
int FilteredScriptEngine::RegisterStringFactory(const char* datatype, asIStringFactory* factory) {
    return Target->RegisterStringFactory(datatype, factory);
}

int FilteredScriptEngine::GetStringFactoryReturnTypeId(asDWORD* flags) const {
    return Target->GetStringFactoryReturnTypeId(flags);
}

// Decides which type the target reads "int[]" as, and this goes on applying to scripts compiled
// after the wrapper is gone.
int FilteredScriptEngine::RegisterDefaultArrayType(const char* type) {
    return Target->RegisterDefaultArrayType(type);
}

int FilteredScriptEngine::GetDefaultArrayTypeId() const {
    return Target->GetDefaultArrayTypeId();
}

int FilteredScriptEngine::RegisterEnum(const char* type) {
    return Target->RegisterEnum(type);
}

// The enum must be registered first, but it may have been registered on the target directly, since
// both ways end in one engine.
int FilteredScriptEngine::RegisterEnumValue(const char* type, const char* name, int value) {
    return Target->RegisterEnumValue(type, name, value);
}

asUINT FilteredScriptEngine::GetEnumCount() const {
    return Target->GetEnumCount();
}

asITypeInfo* FilteredScriptEngine::GetEnumByIndex(asUINT index) const {
    return Target->GetEnumByIndex(index);
}

// The declaration looks like that of a function but makes a type, so the name filter does not
// apply to it.
int FilteredScriptEngine::RegisterFuncdef(const char* decl) {
    return Target->RegisterFuncdef(decl);
}

asUINT FilteredScriptEngine::GetFuncdefCount() const {
    return Target->GetFuncdefCount();
}

asITypeInfo* FilteredScriptEngine::GetFuncdefByIndex(asUINT index) const {
    return Target->GetFuncdefByIndex(index);
}

int FilteredScriptEngine::RegisterTypedef(const char* type, const char* decl) {
    return Target->RegisterTypedef(type, decl);
}

asUINT FilteredScriptEngine::GetTypedefCount() const {
    return Target->GetTypedefCount();
}

asITypeInfo* FilteredScriptEngine::GetTypedefByIndex(asUINT index) const {
    return Target->GetTypedefByIndex(index);
}

// Opens the group in the target, so whatever the wrapper passes on falls into it; left-out
// functions do not, as they don't arrive there.
int FilteredScriptEngine::BeginConfigGroup(const char* groupName) {
    return Target->BeginConfigGroup(groupName);
}

int FilteredScriptEngine::EndConfigGroup() {
    return Target->EndConfigGroup();
}

int FilteredScriptEngine::RemoveConfigGroup(const char* groupName) {
    return Target->RemoveConfigGroup(groupName);
}

// Returns the mask that the target had before. The new one outlasts the wrapper, so a caller that
// needs it for a few registrations must set the old one again.
asDWORD FilteredScriptEngine::SetDefaultAccessMask(asDWORD defaultMask) {
    return Target->SetDefaultAccessMask(defaultMask);
}

// The namespace is state of the target and outlasts the wrapper too. It has no effect on the
// filter, which sees only the declaration: formatInt is left out in whichever namespace is set.
int FilteredScriptEngine::SetDefaultNamespace(const char* nameSpace) {
    return Target->SetDefaultNamespace(nameSpace);
}

const char* FilteredScriptEngine::GetDefaultNamespace() const {
    return Target->GetDefaultNamespace();
}

// When flag lets the target create the module, the module belongs to the target and remains there
// after the wrapper is gone.
asIScriptModule* FilteredScriptEngine::GetModule(const char* module, asEGMFlags flag) {
    return Target->GetModule(module, flag);
}

int FilteredScriptEngine::DiscardModule(const char* module) {
    return Target->DiscardModule(module);
}

asUINT FilteredScriptEngine::GetModuleCount() const {
    return Target->GetModuleCount();
}

asIScriptModule* FilteredScriptEngine::GetModuleByIndex(asUINT index) const {
    return Target->GetModuleByIndex(index);
}

// Function ids are the target's own, so an id that it returned from a registration means the same
// here as on the real engine.
asIScriptFunction* FilteredScriptEngine::GetFunctionById(int funcId) const {
    return Target->GetFunctionById(funcId);
}

// Type ids come from the target as well, so one looked up here can be kept and used with the real
// engine later.
int FilteredScriptEngine::GetTypeIdByDecl(const char* decl) const {
    return Target->GetTypeIdByDecl(decl);
}

const char* FilteredScriptEngine::GetTypeDeclaration(int typeId, bool includeNamespace) const {
    return Target->GetTypeDeclaration(typeId, includeNamespace);
}

int FilteredScriptEngine::GetSizeOfPrimitiveType(int typeId) const {
    return Target->GetSizeOfPrimitiveType(typeId);
}

asITypeInfo* FilteredScriptEngine::GetTypeInfoById(int typeId) const {
    return Target->GetTypeInfoById(typeId);
}

asITypeInfo* FilteredScriptEngine::GetTypeInfoByName(const char* name) const {
    return Target->GetTypeInfoByName(name);
}

asITypeInfo* FilteredScriptEngine::GetTypeInfoByDecl(const char* decl) const {
    return Target->GetTypeInfoByDecl(decl);
}

// The context is made by the target and belongs to it, so it may be used after the wrapper is
// gone.
asIScriptContext* FilteredScriptEngine::CreateContext() {
    return Target->CreateContext();
}

// The object comes from the target, so it can be given back with ReleaseScriptObject through the
// wrapper or on the real engine.
void* FilteredScriptEngine::CreateScriptObject(const asITypeInfo* type) {
    return Target->CreateScriptObject(type);
}

void* FilteredScriptEngine::CreateScriptObjectCopy(void* obj, const asITypeInfo* type) {
    return Target->CreateScriptObjectCopy(obj, type);
}

void* FilteredScriptEngine::CreateUninitializedScriptObject(const asITypeInfo* type) {
    return Target->CreateUninitializedScriptObject(type);
}

asIScriptFunction* FilteredScriptEngine::CreateDelegate(asIScriptFunction* func, void* obj) {
    return Target->CreateDelegate(func, obj);
}

int FilteredScriptEngine::AssignScriptObject(void* dstObj, void* srcObj, const asITypeInfo* type) {
    return Target->AssignScriptObject(dstObj, srcObj, type);
}

void FilteredScriptEngine::ReleaseScriptObject(void* obj, const asITypeInfo* type) {
    Target->ReleaseScriptObject(obj, type);
}

void FilteredScriptEngine::AddRefScriptObject(void* obj, const asITypeInfo* type) {
    Target->AddRefScriptObject(obj, type);
}

// The cast object is handed out through newPtr, and the returned number is only the status.
int FilteredScriptEngine::RefCastObject(void* obj, asITypeInfo* fromType, asITypeInfo* toType,
                                        void** newPtr, bool useOnlyImplicitCast) {
    return Target->RefCastObject(obj, fromType, toType, newPtr, useOnlyImplicitCast);
}

asILockableSharedBool*
FilteredScriptEngine::GetWeakRefFlagOfScriptObject(void* obj, const asITypeInfo* type) const {
    return Target->GetWeakRefFlagOfScriptObject(obj, type);
}

// Follows the callbacks set on the target, so a context may come from a pool kept by the
// application; it goes back with ReturnContext.
asIScriptContext* FilteredScriptEngine::RequestContext() {
    return Target->RequestContext();
}

void FilteredScriptEngine::ReturnContext(asIScriptContext* ctx) {
    Target->ReturnContext(ctx);
}

// The target makes these calls and passes its own address to them. It is given no pointer to the
// wrapper, so the callbacks don't see one.
int FilteredScriptEngine::SetContextCallbacks(asREQUESTCONTEXTFUNC_t requestCtx,
                                              asRETURNCONTEXTFUNC_t returnCtx, void* param) {
    return Target->SetContextCallbacks(requestCtx, returnCtx, param);
}

// The tokens are those of the real engine, so ReadScriptTokens would split code in the same way
// with the wrapper as with the target.
asETokenClass FilteredScriptEngine::ParseToken(const char* string, size_t stringLength,
                                               asUINT* tokenLength) const {
    return Target->ParseToken(string, stringLength, tokenLength);
}

// Runs the target's collector, which also covers objects that have nothing to do with what was
// registered through the wrapper.
int FilteredScriptEngine::GarbageCollect(asDWORD flags, asUINT numIterations) {
    return Target->GarbageCollect(flags, numIterations);
}

void FilteredScriptEngine::GetGCStatistics(asUINT* currentSize, asUINT* totalDestroyed,
                                           asUINT* totalDetected, asUINT* newObjects,
                                           asUINT* totalNewDestroyed) const {
    Target->GetGCStatistics(currentSize, totalDestroyed, totalDetected, newObjects,
                            totalNewDestroyed);
}

// The object must reach the collector of the engine that its type belongs to, and the wrapper has
// no collector of its own.
int FilteredScriptEngine::NotifyGarbageCollectorOfNewObject(void* obj, asITypeInfo* type) {
    return Target->NotifyGarbageCollectorOfNewObject(obj, type);
}

int FilteredScriptEngine::GetObjectInGC(asUINT idx, asUINT* seqNbr, void** obj,
                                        asITypeInfo** type) {
    return Target->GetObjectInGC(idx, seqNbr, obj, type);
}

// The collector counting references is the target's. A reference dropped here would stay
// uncounted, and its object would look as if something outside the cycle still held it.
void FilteredScriptEngine::GCEnumCallback(void* reference) {
    Target->GCEnumCallback(reference);
}

void FilteredScriptEngine::ForwardGCEnumReferences(void* ref, asITypeInfo* type) {
    Target->ForwardGCEnumReferences(ref, type);
}

void FilteredScriptEngine::ForwardGCReleaseReferences(void* ref, asITypeInfo* type) {
    Target->ForwardGCReleaseReferences(ref, type);
}

void FilteredScriptEngine::SetCircularRefDetectedCallback(asCIRCULARREFFUNC_t callback,
                                                          void* param) {
    Target->SetCircularRefDetectedCallback(callback, param);
}

// The data lies in the target under the type value, so setting it here replaces what was set on
// the real engine under the same value.
void* FilteredScriptEngine::SetUserData(void* data, asPWORD type) {
    return Target->SetUserData(data, type);
}

void* FilteredScriptEngine::GetUserData(asPWORD type) const {
    return Target->GetUserData(type);
}

// The callback runs when the target is destroyed, which comes after the wrapper's end, so it must
// not depend on the wrapper. The same holds for the cleanup callbacks below.
void FilteredScriptEngine::SetEngineUserDataCleanupCallback(asCLEANENGINEFUNC_t callback,
                                                            asPWORD type) {
    Target->SetEngineUserDataCleanupCallback(callback, type);
}

void FilteredScriptEngine::SetModuleUserDataCleanupCallback(asCLEANMODULEFUNC_t callback,
                                                            asPWORD type) {
    Target->SetModuleUserDataCleanupCallback(callback, type);
}

void FilteredScriptEngine::SetContextUserDataCleanupCallback(asCLEANCONTEXTFUNC_t callback,
                                                             asPWORD type) {
    Target->SetContextUserDataCleanupCallback(callback, type);
}

void FilteredScriptEngine::SetFunctionUserDataCleanupCallback(asCLEANFUNCTIONFUNC_t callback,
                                                              asPWORD type) {
    Target->SetFunctionUserDataCleanupCallback(callback, type);
}

void FilteredScriptEngine::SetTypeInfoUserDataCleanupCallback(asCLEANTYPEINFOFUNC_t callback,
                                                              asPWORD type) {
    Target->SetTypeInfoUserDataCleanupCallback(callback, type);
}

void FilteredScriptEngine::SetScriptObjectUserDataCleanupCallback(
    asCLEANSCRIPTOBJECTFUNC_t callback, asPWORD type) {
    Target->SetScriptObjectUserDataCleanupCallback(callback, type);
}

// Applies to exceptions from native functions that scripts call on the target, so callback and
// param must stay valid after the wrapper is gone.
int FilteredScriptEngine::SetTranslateAppExceptionCallback(asSFuncPtr callback, void* param,
                                                           int callConv) {
    return Target->SetTranslateAppExceptionCallback(callback, param, callConv);
}

} // namespace

// The engine must not be null, as the first registration already goes through it. It should not
// have a string type yet either: the engine refuses a second type of the same name.
void RegisterStdStringWithoutFormatting(asIScriptEngine* engine) {
    // On the stack, because the add-on needs it only during the call below and the engine keeps no
    // pointer to it.
    FilteredScriptEngine filtered(engine);
    // The string type, its methods and its factory pass through to the engine. A declaration such
    // as "string formatInt(int64 val)" ends in the wrapper with the result 0.
    RegisterStdString(&filtered);
}

} // namespace Korvanesh
