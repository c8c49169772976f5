/*
 * Each method here makes the same call on Target, with the arguments unchanged and in the same
 * order, and returns what Target returned. Nothing is checked, cached or recorded on the way:
 * registrations, modules, contexts and the reference count live in the target alone. Control goes
 * one way, because the forwarder never hands itself to Target; calls that the target makes on
 * itself therefore don't pass through a derived class's overrides. An override that still wants
 * the normal effect must call the method here or the one on Target.
 */
#include "Script/ForwardingScriptEngine.h"

namespace Korvanesh {

// The count that changes is the target's. With that count at 1, AddRef through the forwarder makes
// it 2, and a Release through either pointer brings it back to 1.
int ForwardingScriptEngine::AddRef() const {
    return Target->AddRef();
}

// Giving up the last reference ends the target and not this object, so no further call may go
// through the forwarder afterwards. Each Release has to answer an AddRef or the reference that
// came with the engine's creation.
int ForwardingScriptEngine::Release() const {
    return Target->Release();
}

// This shuts the engine down for everyone who holds it, not just for users of the forwarder.
// Target keeps its old value, and the forwarder's destructor may still run later because it
// doesn't touch the pointer.
int ForwardingScriptEngine::ShutDownAndRelease() {
    return Target->ShutDownAndRelease();
}

// Properties are engine-wide state, so a value set here also governs registrations and
// compilations made through the target directly.
int ForwardingScriptEngine::SetEngineProperty(asEEngineProp property, asPWORD value) {
    return Target->SetEngineProperty(property, value);
}

asPWORD ForwardingScriptEngine::GetEngineProperty(asEEngineProp property) const {
    return Target->GetEngineProperty(property);
}

// The engine has one message callback, so setting it here replaces one that was set on the target
// directly. The object behind obj must stay alive until the callback is cleared or replaced.
int ForwardingScriptEngine::SetMessageCallback(const asSFuncPtr& callback, void* obj,
                                               asDWORD callConv) {
    return Target->SetMessageCallback(callback, obj, callConv);
}

int ForwardingScriptEngine::ClearMessageCallback() {
    return Target->ClearMessageCallback();
}

// The message goes to the callback set on the target, so it arrives in the same place as the
// compiler's own messages.
int ForwardingScriptEngine::WriteMessage(const char* section, int row, int col, asEMsgType type,
                                         const char* message) {
    return Target->WriteMessage(section, row, col, type, message);
}

int ForwardingScriptEngine::SetJITCompiler(asIJITCompiler* compiler) {
    return Target->SetJITCompiler(compiler);
}

asIJITCompiler* ForwardingScriptEngine::GetJITCompiler() const {
    return Target->GetJITCompiler();
}

// funcPointer and callConv describe one function together, and an override that swaps one must
// swap the other. KORVANESH_GENERIC yields both at once for that reason.
int ForwardingScriptEngine::RegisterGlobalFunction(const char* declaration,
                                                   const asSFuncPtr& funcPointer, asDWORD callConv,
                                                   void* auxiliary) {
    return Target->RegisterGlobalFunction(declaration, funcPointer, callConv, auxiliary);
}

asUINT ForwardingScriptEngine::GetGlobalFunctionCount() const {
    return Target->GetGlobalFunctionCount();
}

asIScriptFunction* ForwardingScriptEngine::GetGlobalFunctionByIndex(asUINT index) const {
    return Target->GetGlobalFunctionByIndex(index);
}

asIScriptFunction* ForwardingScriptEngine::GetGlobalFunctionByDecl(const char* declaration) const {
    return Target->GetGlobalFunctionByDecl(declaration);
}

// The engine keeps the address and not the value: scripts read and write the variable in place, so
// it must outlive its registration.
int ForwardingScriptEngine::RegisterGlobalProperty(const char* declaration, void* pointer) {
    return Target->RegisterGlobalProperty(declaration, pointer);
}

asUINT ForwardingScriptEngine::GetGlobalPropertyCount() const {
    return Target->GetGlobalPropertyCount();
}

// The output pointers go on as given, so the target writes straight into the caller's variables.
// An override that changes a result has to do it after this call returns, and only through
// pointers the caller really passed.
int ForwardingScriptEngine::GetGlobalPropertyByIndex(asUINT index, const char** name,
                                                     const char** nameSpace, int* typeId,
                                                     bool* isConst, const char** configGroup,
                                                     void** pointer, asDWORD* accessMask) const {
    return Target->GetGlobalPropertyByIndex(index, name, nameSpace, typeId, isConst, configGroup,
                                            pointer, accessMask);
}

int ForwardingScriptEngine::GetGlobalPropertyIndexByName(const char* name) const {
    return Target->GetGlobalPropertyIndexByName(name);
}

int ForwardingScriptEngine::GetGlobalPropertyIndexByDecl(const char* decl) const {
    return Target->GetGlobalPropertyIndexByDecl(decl);
}

// A type has to be registered before its properties, methods and behaviours. Calls are neither
// buffered nor reordered here, so the target sees them in the order the caller makes them.
int ForwardingScriptEngine::RegisterObjectType(const char* obj, int byteSize, asDWORD flags) {
    return Target->RegisterObjectType(obj, byteSize, flags);
}

// The offsets and the flag form one address. With byteOffset 4 and compositeOffset 8, the property
// lies 12 bytes into the object; if isCompositeIndirect is set, it lies 4 bytes past the address
// stored at offset 8.
int ForwardingScriptEngine::RegisterObjectProperty(const char* obj, const char* declaration,
                                                   int byteOffset, int compositeOffset,
                                                   bool isCompositeIndirect) {
    return Target->RegisterObjectProperty(obj, declaration, byteOffset, compositeOffset,
                                          isCompositeIndirect);
}

// An adapter made by KORVANESH_GENERIC fetches its object from the generic interface, so it works
// only with asCALL_GENERIC. Passing it on with a member-function convention would call it with the
// wrong arguments.
int ForwardingScriptEngine::RegisterObjectMethod(const char* obj, const char* declaration,
                                                 const asSFuncPtr& funcPointer, asDWORD callConv,
                                                 void* auxiliary, int compositeOffset,
                                                 bool isCompositeIndirect) {
    return Target->RegisterObjectMethod(obj, declaration, funcPointer, callConv, auxiliary,
                                        compositeOffset, isCompositeIndirect);
}

// Constructors, destructors and factories come this way and not through RegisterObjectMethod. A
// derived class that changes how natives are bound has to override both, or the behaviours reach
// the target as they were.
int ForwardingScriptEngine::RegisterObjectBehaviour(const char* obj, asEBehaviours behaviour,
                                                    const char* declaration,
                                                    const asSFuncPtr& funcPointer, asDWORD callConv,
                                                    void* auxiliary, int compositeOffset,
                                                    bool isCompositeIndirect) {
    return Target->RegisterObjectBehaviour(obj, behaviour, declaration, funcPointer, callConv,
                                           auxiliary, compositeOffset, isCompositeIndirect);
}

int ForwardingScriptEngine::RegisterInterface(const char* name) {
    return Target->RegisterInterface(name);
}

int ForwardingScriptEngine::RegisterInterfaceMethod(const char* intf, const char* declaration) {
    return Target->RegisterInterfaceMethod(intf, declaration);
}

// The count bounds the index of the matching by-index getter: with a count of 3, the indices are
// 0, 1 and 2. An override that hides entries from one has to hide them from the other.
asUINT ForwardingScriptEngine::GetObjectTypeCount() const {
    return Target->GetObjectTypeCount();
}

asITypeInfo* ForwardingScriptEngine::GetObjectTypeByIndex(asUINT index) const {
    return Target->GetObjectTypeByIndex(index);
}

// The target keeps the factory pointer and calls it for string literals in scripts, so the factory
// must live as long as the engine can use it.
int ForwardingScriptEngine::RegisterStringFactory(const char* datatype, asIStringFactory* factory) {
    return Target->RegisterStringFactory(datatype, factory);
}

int ForwardingScriptEngine::GetStringFactoryReturnTypeId(asDWORD* flags) const {
    return Target->GetStringFactoryReturnTypeId(flags);
}

int ForwardingScriptEngine::RegisterDefaultArrayType(const char* type) {
    return Target->RegisterDefaultArrayType(type);
}

int ForwardingScriptEngine::GetDefaultArrayTypeId() const {
    return Target->GetDefaultArrayTypeId();
}

int ForwardingScriptEngine::RegisterEnum(const char* type) {
    return Target->RegisterEnum(type);
}

// The enum named by type has to be registered with RegisterEnum first.
int ForwardingScriptEngine::RegisterEnumValue(const char* type, const char* name, int value) {
    return Target->RegisterEnumValue(type, name, value);
}

asUINT ForwardingScriptEngine::GetEnumCount() const {
    return Target->GetEnumCount();
}

asITypeInfo* ForwardingScriptEngine::GetEnumByIndex(asUINT index) const {
    return Target->GetEnumByIndex(index);
}

int ForwardingScriptEngine::RegisterFuncdef(const char* decl) {
    return Target->RegisterFuncdef(decl);
}

asUINT ForwardingScriptEngine::GetFuncdefCount() const {
    return Target->GetFuncdefCount();
}

asITypeInfo* ForwardingScriptEngine::GetFuncdefByIndex(asUINT index) const {
    return Target->GetFuncdefByIndex(index);
}

int ForwardingScriptEngine::RegisterTypedef(const char* type, const char* decl) {
    return Target->RegisterTypedef(type, decl);
}

asUINT ForwardingScriptEngine::GetTypedefCount() const {
    return Target->GetTypedefCount();
}

asITypeInfo* ForwardingScriptEngine::GetTypedefByIndex(asUINT index) const {
    return Target->GetTypedefByIndex(index);
}

// Registrations made until EndConfigGroup belong to this group, whether they come through the
// forwarder or through the target, because the open group is the target's state.
int ForwardingScriptEngine::BeginConfigGroup(const char* groupName) {
    return Target->BeginConfigGroup(groupName);
}

int ForwardingScriptEngine::EndConfigGroup() {
    return Target->EndConfigGroup();
}

int ForwardingScriptEngine::RemoveConfigGroup(const char* groupName) {
    return Target->RemoveConfigGroup(groupName);
}

// The result is the mask that was in force before, which lets a caller restore it after a run of
// registrations.
asDWORD ForwardingScriptEngine::SetDefaultAccessMask(asDWORD defaultMask) {
    return Target->SetDefaultAccessMask(defaultMask);
}

// The namespace stays in force for later registrations until it is set again. A caller that
// changes it for a while should save the old one from GetDefaultNamespace as its own copy.
int ForwardingScriptEngine::SetDefaultNamespace(const char* nameSpace) {
    return Target->SetDefaultNamespace(nameSpace);
}

const char* ForwardingScriptEngine::GetDefaultNamespace() const {
    return Target->GetDefaultNamespace();
}

// The flag decides whether a missing module is created and whether an existing one is replaced, so
// this lookup can change the engine's modules.
asIScriptModule* ForwardingScriptEngine::GetModule(const char* module, asEGMFlags flag) {
    return Target->GetModule(module, flag);
}

int ForwardingScriptEngine::DiscardModule(const char* module) {
    return Target->DiscardModule(module);
}

asUINT ForwardingScriptEngine::GetModuleCount() const {
    return Target->GetModuleCount();
}

asIScriptModule* ForwardingScriptEngine::GetModuleByIndex(asUINT index) const {
    return Target->GetModuleByIndex(index);
}

asIScriptFunction* ForwardingScriptEngine::GetFunctionById(int funcId) const {
    return Target->GetFunctionById(funcId);
}

// Type ids are the target's own, so an id obtained here is equally valid on the target and the
// other way round.
int ForwardingScriptEngine::GetTypeIdByDecl(const char* decl) const {
    return Target->GetTypeIdByDecl(decl);
}

const char* ForwardingScriptEngine::GetTypeDeclaration(int typeId, bool includeNamespace) const {
    return Target->GetTypeDeclaration(typeId, includeNamespace);
}

int ForwardingScriptEngine::GetSizeOfPrimitiveType(int typeId) const {
    return Target->GetSizeOfPrimitiveType(typeId);
}

asITypeInfo* ForwardingScriptEngine::GetTypeInfoById(int typeId) const {
    return Target->GetTypeInfoById(typeId);
}

asITypeInfo* ForwardingScriptEngine::GetTypeInfoByName(const char* name) const {
    return Target->GetTypeInfoByName(name);
}

asITypeInfo* ForwardingScriptEngine::GetTypeInfoByDecl(const char* decl) const {
    return Target->GetTypeInfoByDecl(decl);
}

// The caller receives a reference and has to release it. The context belongs to the target, so
// asking it for its engine doesn't lead back to the forwarder.
asIScriptContext* ForwardingScriptEngine::CreateContext() {
    return Target->CreateContext();
}

void* ForwardingScriptEngine::CreateScriptObject(const asITypeInfo* type) {
    return Target->CreateScriptObject(type);
}

// A null result is passed on unchanged, so the caller must test it before use.
void* ForwardingScriptEngine::CreateScriptObjectCopy(void* obj, const asITypeInfo* type) {
    return Target->CreateScriptObjectCopy(obj, type);
}

// No script constructor has run on the returned object, so its members need to be filled in before
// scripts use it.
void* ForwardingScriptEngine::CreateUninitializedScriptObject(const asITypeInfo* type) {
    return Target->CreateUninitializedScriptObject(type);
}

asIScriptFunction* ForwardingScriptEngine::CreateDelegate(asIScriptFunction* func, void* obj) {
    return Target->CreateDelegate(func, obj);
}

int ForwardingScriptEngine::AssignScriptObject(void* dstObj, void* srcObj,
                                               const asITypeInfo* type) {
    return Target->AssignScriptObject(dstObj, srcObj, type);
}

// The target chooses how to let go of the object from type, which must therefore be the type the
// object was made with.
void ForwardingScriptEngine::ReleaseScriptObject(void* obj, const asITypeInfo* type) {
    Target->ReleaseScriptObject(obj, type);
}

void ForwardingScriptEngine::AddRefScriptObject(void* obj, const asITypeInfo* type) {
    Target->AddRefScriptObject(obj, type);
}

// An unavailable cast shows as a null in *newPtr and not as a negative result, so callers have to
// look at the pointer as well as the code.
int ForwardingScriptEngine::RefCastObject(void* obj, asITypeInfo* fromType, asITypeInfo* toType,
                                          void** newPtr, bool useOnlyImplicitCast) {
    return Target->RefCastObject(obj, fromType, toType, newPtr, useOnlyImplicitCast);
}

asILockableSharedBool*
ForwardingScriptEngine::GetWeakRefFlagOfScriptObject(void* obj, const asITypeInfo* type) const {
    return Target->GetWeakRefFlagOfScriptObject(obj, type);
}

// A context taken here goes back through ReturnContext, which lets a pool behind the context
// callbacks reuse it.
asIScriptContext* ForwardingScriptEngine::RequestContext() {
    return Target->RequestContext();
}

void ForwardingScriptEngine::ReturnContext(asIScriptContext* ctx) {
    Target->ReturnContext(ctx);
}

// The target invokes both callbacks and passes itself as their engine argument, so a callback
// can't find the forwarder through it.
int ForwardingScriptEngine::SetContextCallbacks(asREQUESTCONTEXTFUNC_t requestCtx,
                                                asRETURNCONTEXTFUNC_t returnCtx, void* param) {
    return Target->SetContextCallbacks(requestCtx, returnCtx, param);
}

asETokenClass ForwardingScriptEngine::ParseToken(const char* string, size_t stringLength,
                                                 asUINT* tokenLength) const {
    return Target->ParseToken(string, stringLength, tokenLength);
}

int ForwardingScriptEngine::GarbageCollect(asDWORD flags, asUINT numIterations) {
    return Target->GarbageCollect(flags, numIterations);
}

void ForwardingScriptEngine::GetGCStatistics(asUINT* currentSize, asUINT* totalDestroyed,
                                             asUINT* totalDetected, asUINT* newObjects,
                                             asUINT* totalNewDestroyed) const {
    Target->GetGCStatistics(currentSize, totalDestroyed, totalDetected, newObjects,
                            totalNewDestroyed);
}

// This is for objects of garbage-collected types, which the collector can find in circular
// references only once it has been told of them.
int ForwardingScriptEngine::NotifyGarbageCollectorOfNewObject(void* obj, asITypeInfo* type) {
    return Target->NotifyGarbageCollectorOfNewObject(obj, type);
}

int ForwardingScriptEngine::GetObjectInGC(asUINT idx, asUINT* seqNbr, void** obj,
                                          asITypeInfo** type) {
    return Target->GetObjectInGC(idx, seqNbr, obj, type);
}

// A type's reference-enumerating behaviour reports each held reference here during a collection.
// The collector gives that behaviour the target, so such calls normally don't come through the
// forwarder.
void ForwardingScriptEngine::GCEnumCallback(void* reference) {
    Target->GCEnumCallback(reference);
}

void ForwardingScriptEngine::ForwardGCEnumReferences(void* ref, asITypeInfo* type) {
    Target->ForwardGCEnumReferences(ref, type);
}

void ForwardingScriptEngine::ForwardGCReleaseReferences(void* ref, asITypeInfo* type) {
    Target->ForwardGCReleaseReferences(ref, type);
}

void ForwardingScriptEngine::SetCircularRefDetectedCallback(asCIRCULARREFFUNC_t callback,
                                                            void* param) {
    Target->SetCircularRefDetectedCallback(callback, param);
}

// The type value picks the slot, and the previous pointer in that slot is returned. Slots are
// shared with direct users of the target, so two users need different values.
void* ForwardingScriptEngine::SetUserData(void* data, asPWORD type) {
    return Target->SetUserData(data, type);
}

void* ForwardingScriptEngine::GetUserData(asPWORD type) const {
    return Target->GetUserData(type);
}

// The callback runs when the target is destroyed, possibly long after the forwarder is gone, so it
// must not rely on the forwarder.
void ForwardingScriptEngine::SetEngineUserDataCleanupCallback(asCLEANENGINEFUNC_t callback,
                                                              asPWORD type) {
    Target->SetEngineUserDataCleanupCallback(callback, type);
}

void ForwardingScriptEngine::SetModuleUserDataCleanupCallback(asCLEANMODULEFUNC_t callback,
                                                              asPWORD type) {
    Target->SetModuleUserDataCleanupCallback(callback, type);
}

void ForwardingScriptEngine::SetContextUserDataCleanupCallback(asCLEANCONTEXTFUNC_t callback,
                                                               asPWORD type) {
    Target->SetContextUserDataCleanupCallback(callback, type);
}

void ForwardingScriptEngine::SetFunctionUserDataCleanupCallback(asCLEANFUNCTIONFUNC_t callback,
                                                                asPWORD type) {
    Target->SetFunctionUserDataCleanupCallback(callback, type);
}

void ForwardingScriptEngine::SetTypeInfoUserDataCleanupCallback(asCLEANTYPEINFOFUNC_t callback,
                                                                asPWORD type) {
    Target->SetTypeInfoUserDataCleanupCallback(callback, type);
}

void ForwardingScriptEngine::SetScriptObjectUserDataCleanupCallback(
    asCLEANSCRIPTOBJECTFUNC_t callback, asPWORD type) {
    Target->SetScriptObjectUserDataCleanupCallback(callback, type);
}

// Unlike the other registrations, the function pointer comes by value, as the interface declares
// it; a reference here would no longer override the base method.
int ForwardingScriptEngine::SetTranslateAppExceptionCallback(asSFuncPtr callback, void* param,
                                                             int callConv) {
    return Target->SetTranslateAppExceptionCallback(callback, param, callConv);
}

} // namespace Korvanesh
