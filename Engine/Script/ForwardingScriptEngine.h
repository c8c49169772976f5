/*
 * An object of this class can stand wherever an asIScriptEngine is expected, since it overrides
 * the interface's functions and holds nothing but a pointer to the real engine. A derived class
 * replaces just the calls it cares about, and the rest fall through to the target. An override
 * takes effect only for callers that hold the forwarder's pointer; code that was given the target
 * works past it. The target has to be valid before the first call and for as long as calls are
 * made.
 */
#pragma once
// A script engine that passes every call on to another one
#include <angelscript.h>

namespace Korvanesh {

using AngelScript::asCIRCULARREFFUNC_t;
using AngelScript::asCLEANCONTEXTFUNC_t;
using AngelScript::asCLEANENGINEFUNC_t;
using AngelScript::asCLEANFUNCTIONFUNC_t;
using AngelScript::asCLEANMODULEFUNC_t;
using AngelScript::asCLEANSCRIPTOBJECTFUNC_t;
using AngelScript::asCLEANTYPEINFOFUNC_t;
using AngelScript::asDWORD;
using AngelScript::asEBehaviours;
using AngelScript::asEEngineProp;
using AngelScript::asEGMFlags;
using AngelScript::asEMsgType;
using AngelScript::asETokenClass;
using AngelScript::asIJITCompiler;
using AngelScript::asILockableSharedBool;
using AngelScript::asIScriptContext;
using AngelScript::asIScriptEngine;
using AngelScript::asIScriptFunction;
using AngelScript::asIScriptModule;
using AngelScript::asIStringFactory;
using AngelScript::asITypeInfo;
using AngelScript::asPWORD;
using AngelScript::asREQUESTCONTEXTFUNC_t;
using AngelScript::asRETURNCONTEXTFUNC_t;
using AngelScript::asSFuncPtr;
using AngelScript::asUINT;

//! Passes every call on to the engine it was made with. A class derived from it changes what
//! the calls it overrides do; an add-on given it registers through it what it registers alone.
class ForwardingScriptEngine : public asIScriptEngine {
public:
    // The pointer is stored without a check and without AddRef, so target must not be null and the
    // creator of the forwarder must see to it that the engine outlives its use. It may be another
    // forwarder, in which case a call passes through both in turn.
    explicit ForwardingScriptEngine(asIScriptEngine* target) : Target(target) {}
    // No Release happens here, which matches the constructor taking no reference. A short-lived
    // forwarder can thus be made around a registration step and dropped, and the engine keeps what
    // was registered.
    ~ForwardingScriptEngine() override = default;

    // Copying through a reference to this class would slice off a derived class's overrides.
    // Deleting the copy operations also leaves the class without move operations, so a forwarder
    // stays at the address that was handed out.
    ForwardingScriptEngine(const ForwardingScriptEngine&) = delete;
    ForwardingScriptEngine& operator=(const ForwardingScriptEngine&) = delete;

    // AddRef and Release act on the engine's count and don't keep the forwarder itself alive.
    // Whoever stores a pointer to the forwarder must drop it before the forwarder is destroyed,
    // whatever the count says.
    [[nodiscard]] int AddRef() const override;
    [[nodiscard]] int Release() const override;
    int ShutDownAndRelease() override;
    // The signatures have to match the library's interface exactly. With override, a changed
    // parameter there stops the build instead of leaving a method that the interface never calls.
    int SetEngineProperty(asEEngineProp property, asPWORD value) override;
    [[nodiscard]] asPWORD GetEngineProperty(asEEngineProp property) const override;
    int SetMessageCallback(const asSFuncPtr& callback, void* obj, asDWORD callConv) override;
    int ClearMessageCallback() override;
    int WriteMessage(const char* section, int row, int col, asEMsgType type,
                     const char* message) override;
    int SetJITCompiler(asIJITCompiler* compiler) override;
    [[nodiscard]] asIJITCompiler* GetJITCompiler() const override;
    // The default arguments of the interface aren't repeated here. A call through an
    // asIScriptEngine pointer may omit auxiliary, while a call through this class must give it;
    // the same holds for the other methods whose interface version has defaults.
    int RegisterGlobalFunction(const char* declaration, const asSFuncPtr& funcPointer,
                               asDWORD callConv, void* auxiliary) override;
    [[nodiscard]] asUINT GetGlobalFunctionCount() const override;
    [[nodiscard]] asIScriptFunction* GetGlobalFunctionByIndex(asUINT index) const override;
    [[nodiscard]] asIScriptFunction*
    GetGlobalFunctionByDecl(const char* declaration) const override;
    int RegisterGlobalProperty(const char* declaration, void* pointer) override;
    [[nodiscard]] asUINT GetGlobalPropertyCount() const override;
    // The attribute nodiscard counts only for calls made through this class. The same call through
    // an asIScriptEngine pointer is judged by the interface's own declaration.
    [[nodiscard]] int GetGlobalPropertyByIndex(asUINT index, const char** name,
                                               const char** nameSpace, int* typeId, bool* isConst,
                                               const char** configGroup, void** pointer,
                                               asDWORD* accessMask) const override;
    [[nodiscard]] int GetGlobalPropertyIndexByName(const char* name) const override;
    [[nodiscard]] int GetGlobalPropertyIndexByDecl(const char* decl) const override;
    // Registration methods report failure with a negative result. An override should return the
    // target's code, since callers test it to find a declaration that was refused.
    int RegisterObjectType(const char* obj, int byteSize, asDWORD flags) override;
    int RegisterObjectProperty(const char* obj, const char* declaration, int byteOffset,
                               int compositeOffset, bool isCompositeIndirect) override;
    int RegisterObjectMethod(const char* obj, const char* declaration,
                             const asSFuncPtr& funcPointer, asDWORD callConv, void* auxiliary,
                             int compositeOffset, bool isCompositeIndirect) override;
    // This has the parameters of RegisterObjectMethod with the kind of behaviour added, so an
    // override of both can share the code that chooses funcPointer and callConv.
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
    // Group, access mask and namespace are settings that affect later registrations. An override
    // that changes one of them for its own work has to put it back, or the caller's next
    // registration lands in the wrong place.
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
    // The creating methods return objects with a reference for the caller, who gives them back
    // with ReleaseScriptObject and the same type.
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
    // RequestContext and ReturnContext belong together. A derived class that supplies contexts
    // from its own store must override both, or its contexts would be returned to the target.
    asIScriptContext* RequestContext() override;
    void ReturnContext(asIScriptContext* ctx) override;
    int SetContextCallbacks(asREQUESTCONTEXTFUNC_t requestCtx, asRETURNCONTEXTFUNC_t returnCtx,
                            void* param) override;
    [[nodiscard]] asETokenClass ParseToken(const char* string, size_t stringLength,
                                           asUINT* tokenLength) const override;
    // Collection works on the target's whole heap, including objects made by scripts that never
    // met the forwarder.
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
    // Each kind of owner (engine, module, context, function, type, script object) has its own
    // cleanup callback for a given type value, so setting one leaves the others as they are.
    void SetEngineUserDataCleanupCallback(asCLEANENGINEFUNC_t callback, asPWORD type) override;
    void SetModuleUserDataCleanupCallback(asCLEANMODULEFUNC_t callback, asPWORD type) override;
    void SetContextUserDataCleanupCallback(asCLEANCONTEXTFUNC_t callback, asPWORD type) override;
    void SetFunctionUserDataCleanupCallback(asCLEANFUNCTIONFUNC_t callback, asPWORD type) override;
    void SetTypeInfoUserDataCleanupCallback(asCLEANTYPEINFOFUNC_t callback, asPWORD type) override;
    void SetScriptObjectUserDataCleanupCallback(asCLEANSCRIPTOBJECTFUNC_t callback,
                                                asPWORD type) override;
    int SetTranslateAppExceptionCallback(asSFuncPtr callback, void* param, int callConv) override;

protected:
    // The pointer is fixed for the forwarder's life, but the engine behind it isn't const, so
    // const methods here can still change the engine's state. It is protected so that an override
    // can reach the engine directly, without passing through its own class's overrides again.
    asIScriptEngine* const Target;
};

} // namespace Korvanesh
