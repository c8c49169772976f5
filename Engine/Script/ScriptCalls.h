#pragma once
// Calling script functions from native code: the result record, the per-type script type ids,
// prepared calls and the RunScript family of ScriptExecutor.

#include "Common/Logger.h"
#include "Common/ReferenceCounted.h"
#include "Script/ScriptExecutor.h"
#include "Script/ScriptRunningSetup.h"
#include "Script/ScriptTypeName.h"

#include <angelscript.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace Korvanesh {

using AngelScript::asIScriptObject;

//! What a script call gives back. Value is zero unless Status is Success and the script returned
//! a value of the expected type.
template <class ReturnT>
struct ScriptCallResult {
    SCRIPT_CALL_STATUS Status = SCRIPT_CALL_STATUS::Error;
    ReturnT Value{};
};

template <>
struct ScriptCallResult<void> {
    SCRIPT_CALL_STATUS Status = SCRIPT_CALL_STATUS::Error;
};

//! A returned script object, with one reference that the record holds; a caller that keeps the
//! object adds its own
template <>
struct ScriptCallResult<asIScriptObject*> {
    explicit ScriptCallResult(SCRIPT_CALL_STATUS status = SCRIPT_CALL_STATUS::Error,
                              asIScriptObject* value = nullptr)
        : Status(status), Value(value) {
        if (Value)
            Value->AddRef();
    }

    ScriptCallResult(const ScriptCallResult& other) : ScriptCallResult(other.Status, other.Value) {}

    ScriptCallResult(ScriptCallResult&& other) noexcept
        : Status(other.Status), Value(std::exchange(other.Value, nullptr)) {}

    ScriptCallResult& operator=(ScriptCallResult other) noexcept {
        Status = other.Status;
        std::swap(Value, other.Value);
        return *this;
    }

    ~ScriptCallResult() {
        if (Value)
            Value->Release();
    }

    SCRIPT_CALL_STATUS Status;
    asIScriptObject* Value;
};

//! A call prepared for arguments that the caller sets on Context directly: the caller sets
//! argument PassedCount and then increments it. Destroying the run gives its context back.
struct CustomScriptRun {
    CustomScriptRun(const ScriptRunningSetup& setup, asIScriptFunction* function,
                    ScriptExecutor* executor)
        : Setup(setup), Function(function), Executor(executor) {}
    ~CustomScriptRun();

    CustomScriptRun(const CustomScriptRun&) = delete;
    CustomScriptRun& operator=(const CustomScriptRun&) = delete;

    ScriptRunningSetup Setup;
    //! Not owned
    asIScriptFunction* Function;
    //! Prepared for Function; null once run
    asIScriptContext* Context = nullptr;
    std::shared_ptr<ScriptModule> Module;
    uint32_t PassedCount = 0;
    ScriptExecutor* Executor;
};

// Arguments of a prepared run, each checked against the declared type of the run function's
// next parameter (PassedCount). An accepted argument is set on the context and the count
// advances; a refused one is logged and leaves the run as it was.

//! An integer for an "int" parameter
bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run, int32_t value);
//! A script object for a parameter of its class, by value or as a handle
bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run, asIScriptObject* object);
//! A native object whose script type id is given; only a parameter of exactly that type id
//! takes it
bool PassParameterToCustomRun(const std::unique_ptr<CustomScriptRun>& run, void* object,
                              int scriptTypeId);

//! Holds a context for one call, the executor's ready one when it is free, and gives it back on
//! every path
class ScriptExecutor::PooledContext {
public:
    explicit PooledContext(ScriptExecutor& executor)
        : Executor(executor), Idle(executor.ReadyContext.TryHold()) {
        if (!Idle) {
            Taken = executor._TakePooledContext();
            Idle = &Taken;
        }
        if (Idle->Context) {
            if (!Idle->Watch)
                Idle->Watch = ScriptRunLimits::RunOf(Idle->Context);
            ScriptRunLimits::Start(Idle->Watch);
        }
    }
    ~PooledContext() {
        if (!Idle->Context)
            return;
        Executor._FinishCall(*Idle);
        if (Idle == &Taken) {
            Executor._StoreIdleContext(std::move(Taken));
        } else {
            Executor.ReadyContext.Release();
        }
    }

    PooledContext(const PooledContext&) = delete;
    PooledContext& operator=(const PooledContext&) = delete;

    asIScriptContext* Get() const { return Idle->Context; }

    //! The signature of the function about to be prepared on the context; read again unless the
    //! context stayed prepared for that function
    const CallSignature& SignatureOf(asIScriptFunction* function) {
        if (Idle->Signature.Function != function)
            Idle->Signature.Read(function);
        return Idle->Signature;
    }

private:
    ScriptExecutor& Executor;
    //! The slot's context while the slot is held, else Taken
    IdleContext* Idle;
    IdleContext Taken;
};

inline void ScriptExecutor::_FinishCall(IdleContext& idle) {
    const CallSignature& signature = idle.Signature;
    // A call ended for its time may leave a request to stop on the context, which only
    // unpreparing clears. A function of a module discarded during the call must not keep the
    // module alive.
    const bool endedForTime = ScriptRunLimits::End(idle.Watch);
    const bool keepPrepared = !endedForTime && signature.Function && signature.MayStayPrepared &&
                              idle.Context->GetState() == AngelScript::asEXECUTION_FINISHED &&
                              signature.Function->GetModule();
    if (!keepPrepared)
        _Unprepare(idle);
}

inline bool ScriptExecutor::_PrepareContextForPassingParameters(asIScriptFunction* func,
                                                                asIScriptContext* ctx,
                                                                ScriptRunningSetup& parameters,
                                                                ScriptModule* scriptmodule) {
    if (ctx->Prepare(func) >= 0)
        return true;
    _ReportPrepareFailed(parameters, scriptmodule);
    return false;
}

namespace ScriptCallDetail {

template <class T>
constexpr bool IsNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

//! Pointers to classes cross as handles
template <class T>
constexpr bool IsHandle = std::is_pointer_v<T>&& std::is_class_v<std::remove_pointer_t<T>>;

//! Other classes cross as value objects, which the script engine copies
template <class T>
constexpr bool IsValueObject = std::is_class_v<T>;

//! Numeric conversion as in a cast, except that a floating point value outside the range of an
//! integer target is clamped to it (and NaN becomes 0)
template <class To, class From>
To ConvertNumber(From value) {
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        if (std::isnan(value))
            return 0;
        if (value <= static_cast<From>(std::numeric_limits<To>::min()))
            return std::numeric_limits<To>::min();
        if (value >= static_cast<From>(std::numeric_limits<To>::max()))
            return std::numeric_limits<To>::max();
    }
    return static_cast<To>(value);
}

template <class T>
int SetNumberArgument(asIScriptContext* ctx, uint32_t index, T value) {
    if constexpr (std::is_same_v<T, float>) {
        return ctx->SetArgFloat(index, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return ctx->SetArgDouble(index, value);
    } else if constexpr (sizeof(T) == 1) {
        return ctx->SetArgByte(index, static_cast<AngelScript::asBYTE>(value));
    } else if constexpr (sizeof(T) == 2) {
        return ctx->SetArgWord(index, static_cast<AngelScript::asWORD>(value));
    } else if constexpr (sizeof(T) == 4) {
        return ctx->SetArgDWord(index, static_cast<AngelScript::asDWORD>(value));
    } else {
        static_assert(sizeof(T) == 8, "unsupported number type for a script argument");
        return ctx->SetArgQWord(index, static_cast<AngelScript::asQWORD>(value));
    }
}

template <class T>
T ReadNumberReturn(asIScriptContext* ctx) {
    if constexpr (std::is_same_v<T, bool>) {
        return ctx->GetReturnByte() != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        return ctx->GetReturnFloat();
    } else if constexpr (std::is_same_v<T, double>) {
        return ctx->GetReturnDouble();
    } else if constexpr (sizeof(T) == 1) {
        return static_cast<T>(ctx->GetReturnByte());
    } else if constexpr (sizeof(T) == 2) {
        return static_cast<T>(ctx->GetReturnWord());
    } else if constexpr (sizeof(T) == 4) {
        return static_cast<T>(ctx->GetReturnDWord());
    } else {
        static_assert(sizeof(T) == 8, "unsupported number type for a script result");
        return static_cast<T>(ctx->GetReturnQWord());
    }
}

} // namespace ScriptCallDetail

template <class ReturnT, class... Args>
ScriptCallResult<ReturnT> ScriptExecutor::RunScript(const std::shared_ptr<ScriptModule>& module,
                                                    ScriptRunningSetup& parameters,
                                                    Args&&... args) {
    asIScriptFunction* function = GetFunctionFromModule(module.get(), parameters);
    if (!function)
        return ScriptCallResult<ReturnT>{};

    return _RunFunction<ReturnT>("RunScript", function, module.get(), parameters, nullptr,
                                 std::forward<Args>(args)...);
}

template <class ReturnT, class... Args>
ScriptCallResult<ReturnT>
ScriptExecutor::RunScript(asIScriptFunction* function, const std::shared_ptr<ScriptModule>& module,
                          ScriptRunningSetup& parameters, Args&&... args) {
    if (!function)
        return ScriptCallResult<ReturnT>{};

    if (module) {
        return _RunFunction<ReturnT>("RunScript", function, module.get(), parameters, nullptr,
                                     std::forward<Args>(args)...);
    }

    const auto found = GetScriptModuleByFunction(function, parameters.ReportErrors);
    return _RunFunction<ReturnT>("RunScript", function, found.get(), parameters, nullptr,
                                 std::forward<Args>(args)...);
}

template <class ReturnT, class... Args>
ScriptCallResult<ReturnT> ScriptExecutor::RunScriptMethod(ScriptRunningSetup& parameters,
                                                          asIScriptFunction* function, void* obj,
                                                          Args&&... args) {
    if (!function || !obj)
        return ScriptCallResult<ReturnT>{};

    const auto module = GetScriptModuleByFunction(function, parameters.ReportErrors);

    return _RunFunction<ReturnT>("RunScriptMethod", function, module.get(), parameters, obj,
                                 std::forward<Args>(args)...);
}

template <class ReturnT, class... Args>
ScriptCallResult<ReturnT>
ScriptExecutor::_RunFunction(const char* caller, asIScriptFunction* function,
                             ScriptModule* scriptmodule, ScriptRunningSetup& parameters, void* obj,
                             Args&&... args) {
    PooledContext context(*this);
    if (!context.Get()) {
        Logger::Log().Error(std::string("ScriptExecutor: ") + caller +
                            ": failed to create a new context");
        return ScriptCallResult<ReturnT>{};
    }

    const CallSignature& signature = context.SignatureOf(function);

    if (!_PrepareContextForPassingParameters(function, context.Get(), parameters, scriptmodule))
        return ScriptCallResult<ReturnT>{};

    if (!_PassParametersToScript(context.Get(), function, signature, parameters, scriptmodule,
                                 std::forward<Args>(args)...))
        return ScriptCallResult<ReturnT>{};

    if (obj && context.Get()->SetObject(obj) < 0)
        return ScriptCallResult<ReturnT>{};

    return _RunAndCollect<ReturnT>(context.Get(), function, signature.ReturnTypeId, parameters,
                                   scriptmodule);
}

template <class ReturnT>
ScriptCallResult<ReturnT>
ScriptExecutor::RunPreparedScript(const std::unique_ptr<CustomScriptRun>& run) {
    if (!run || !run->Context)
        return ScriptCallResult<ReturnT>{};

    auto result =
        _RunAndCollect<ReturnT>(run->Context, run->Function, run->Function->GetReturnTypeId(),
                                run->Setup, run->Module.get());

    _DoneWithContext(run->Context);
    run->Context = nullptr;
    return result;
}

template <class... Args>
bool ScriptExecutor::_PassParametersToScript([[maybe_unused]] asIScriptContext* ctx,
                                             [[maybe_unused]] asIScriptFunction* func,
                                             const CallSignature& signature,
                                             ScriptRunningSetup& parameters,
                                             [[maybe_unused]] ScriptModule* scriptmodule,
                                             Args&&... args) {
    const size_t count = signature.Parameters.size();
    [[maybe_unused]] uint32_t index = 0;

    if (!(_PassParameter(ctx, func, signature, parameters, scriptmodule, index++, args) && ...))
        return false;

    if (sizeof...(Args) < count) {
        if (parameters.ReportErrors) {
            Logger::Log().Error("ScriptExecutor: not enough parameters to pass to script function");
        }
        return false;
    }

    return true;
}

template <class T>
bool ScriptExecutor::_PassParameter(asIScriptContext* ctx, asIScriptFunction* func,
                                    const CallSignature& signature, ScriptRunningSetup& parameters,
                                    ScriptModule* scriptmodule, uint32_t index, const T& value) {
    // Arguments beyond the function's parameters are dropped
    if (index >= signature.Parameters.size())
        return true;

    const CallSignature::Parameter& parameter = signature.Parameters[index];
    if (!parameter.Known) {
        _ReportParamQueryFailed(index, func);
        return false;
    }
    const int scripttype = parameter.TypeId;
    const uint32_t flags = parameter.Flags;

    const int nativetype = ScriptTypeIdCache<T>::Get(this);

    if (scripttype != nativetype) {
        if constexpr (ScriptCallDetail::IsNumber<T>) {
            return _PassConvertedNumber(ctx, func, parameters, scriptmodule, index, scripttype,
                                        nativetype, value);
        } else {
            return _DoPassParameterTypeError(parameters, scriptmodule, index, scripttype,
                                             nativetype);
        }
    }

    int result = 0;

    if constexpr (ScriptCallDetail::IsHandle<T>) {
        // A counted object gets one reference, which the script owns
        if constexpr (std::is_base_of_v<ReferenceCounted, std::remove_pointer_t<T>>) {
            if (value)
                value->AddRef();
        }

        result = ctx->SetArgAddress(index, const_cast<void*>(static_cast<const void*>(value)));

        if constexpr (std::is_base_of_v<ReferenceCounted, std::remove_pointer_t<T>>) {
            if (result < 0 && value)
                value->Release();
        }
    } else if constexpr (ScriptCallDetail::IsValueObject<T>) {
        if (flags & AngelScript::asTM_OUTREF) {
            _ReportUnsupportedReference(index, func, true);
            return false;
        }
        if ((flags & AngelScript::asTM_INREF) && !(flags & AngelScript::asTM_CONST)) {
            _ReportUnsupportedReference(index, func, false);
            return false;
        }

        // The script engine copies by-value arguments; a constant reference reads the caller's
        // object, which outlives the call
        result = ctx->SetArgObject(index, const_cast<T*>(&value));
    } else {
        static_assert(std::is_arithmetic_v<T>, "unsupported type for a script argument");
        result = ScriptCallDetail::SetNumberArgument(ctx, index, value);
    }

    if (result < 0) {
        _ReportPassFailed(index, func);
        return false;
    }

    return true;
}

template <class T>
bool ScriptExecutor::_PassConvertedNumber(asIScriptContext* ctx, asIScriptFunction* func,
                                          ScriptRunningSetup& parameters,
                                          ScriptModule* scriptmodule, uint32_t index,
                                          int scripttype, int nativetype, T value) {
    using ScriptCallDetail::ConvertNumber;
    using ScriptCallDetail::SetNumberArgument;

    int result = 0;
    switch (scripttype) {
    case AngelScript::asTYPEID_INT32:
        result = SetNumberArgument(ctx, index, ConvertNumber<int32_t>(value));
        break;
    case AngelScript::asTYPEID_UINT32:
        result = SetNumberArgument(ctx, index, ConvertNumber<uint32_t>(value));
        break;
    case AngelScript::asTYPEID_UINT64:
        result = SetNumberArgument(ctx, index, ConvertNumber<uint64_t>(value));
        break;
    case AngelScript::asTYPEID_INT64:
        result = SetNumberArgument(ctx, index, ConvertNumber<int64_t>(value));
        break;
    case AngelScript::asTYPEID_INT8:
        result = SetNumberArgument(ctx, index, ConvertNumber<int8_t>(value));
        break;
    case AngelScript::asTYPEID_UINT8:
        result = SetNumberArgument(ctx, index, ConvertNumber<uint8_t>(value));
        break;
    case AngelScript::asTYPEID_FLOAT:
        result = SetNumberArgument(ctx, index, ConvertNumber<float>(value));
        break;
    case AngelScript::asTYPEID_DOUBLE:
        result = SetNumberArgument(ctx, index, ConvertNumber<double>(value));
        break;
    default:
        return _DoPassParameterTypeError(parameters, scriptmodule, index, scripttype, nativetype);
    }

    if (result < 0) {
        _ReportPassFailed(index, func);
        return false;
    }

    return true;
}

template <class ReturnT>
ScriptCallResult<ReturnT>
ScriptExecutor::_RunAndCollect(asIScriptContext* ctx, asIScriptFunction* func, int returntype,
                               ScriptRunningSetup& parameters, ScriptModule* scriptmodule) {
    const int state = ctx->Execute();

    switch (state) {
    case AngelScript::asEXECUTION_FINISHED:
        return _CollectResult<ReturnT>(ctx, func, returntype, parameters, scriptmodule);
    case AngelScript::asEXECUTION_SUSPENDED: {
        ScriptCallResult<ReturnT> suspended;
        suspended.Status = SCRIPT_CALL_STATUS::Suspended;
        return suspended;
    }
    case AngelScript::asEXECUTION_EXCEPTION:
        PrintExceptionInfo(ctx, Logger::Log(), ctx->GetExceptionFunction(), scriptmodule);
        return ScriptCallResult<ReturnT>{};
    default:
        return ScriptCallResult<ReturnT>{};
    }
}

template <class ReturnT>
ScriptCallResult<ReturnT>
ScriptExecutor::_CollectResult(asIScriptContext* ctx, asIScriptFunction* func, int returntype,
                               ScriptRunningSetup& parameters, ScriptModule* scriptmodule) {
    if constexpr (std::is_void_v<ReturnT>) {
        if (returntype != AngelScript::asTYPEID_VOID && parameters.ReportErrors)
            Logger::Log().Warning("ScriptExecutor: application ignoring script return value");

        return ScriptCallResult<void>{SCRIPT_CALL_STATUS::Success};

    } else if constexpr (std::is_same_v<ReturnT, asIScriptObject*>) {
        // A function that returns nothing cannot give the object the caller needs
        if (returntype == AngelScript::asTYPEID_VOID) {
            if (parameters.ReportErrors) {
                _ReportVoidReturn("any script object implementing the wanted interface", func);
            }
            return ScriptCallResult<asIScriptObject*>{};
        }

        const asITypeInfo* info = GetTypeInfo(returntype);
        if (!info || !(info->GetFlags() & AngelScript::asOBJ_SCRIPT_OBJECT)) {
            _ReportNotScriptObject(returntype);
            return ScriptCallResult<asIScriptObject*>{};
        }

        return ScriptCallResult<asIScriptObject*>(
            SCRIPT_CALL_STATUS::Success, static_cast<asIScriptObject*>(ctx->GetReturnObject()));

    } else {
        static_assert(std::is_arithmetic_v<ReturnT>, "unsupported script result type");

        const int expected = ScriptTypeIdCache<ReturnT>::Get(this);

        if (returntype == expected) {
            ScriptCallResult<ReturnT> result;
            result.Status = SCRIPT_CALL_STATUS::Success;
            result.Value = ScriptCallDetail::ReadNumberReturn<ReturnT>(ctx);
            return result;
        }

        // A function that returns nothing cannot give the value the caller needs
        if (returntype == AngelScript::asTYPEID_VOID) {
            if (parameters.ReportErrors) {
                _ReportVoidReturn(std::string(ScriptTypeName<ReturnT>::Value) +
                                      " id: " + std::to_string(expected),
                                  func);
            }
            return ScriptCallResult<ReturnT>{};
        }

        _DoReceiveParameterTypeError(parameters, scriptmodule, expected, returntype);
        return ScriptCallResult<ReturnT>{};
    }
}

} // namespace Korvanesh
