#pragma once
// The script types of native types: their declarations and their ids, resolved once per process.
// Light enough for headers that only name script types.

#include <atomic>
#include <cstdint>
#include <string>

namespace Korvanesh {

class ScriptExecutor;
int ResolveProxy(const char* type, ScriptExecutor* resolver);

struct Float3;
class Event;
class GameModule;
class GameWorld;
class GenericEvent;
class NamedVars;
class PhysicalWorld;
class PhysicsBody;
class PhysicsShape;
struct ScriptSystemUses;

//! The script declaration of a native type that crosses into scripts. Every such type has a
//! specialisation; a pointer to an engine class names the class's handle type ("Event@").
template <class T>
struct ScriptTypeName;

template <>
struct ScriptTypeName<int8_t> {
    static constexpr const char* Value = "int8";
};
template <>
struct ScriptTypeName<uint8_t> {
    static constexpr const char* Value = "uint8";
};
template <>
struct ScriptTypeName<uint16_t> {
    static constexpr const char* Value = "uint16";
};
template <>
struct ScriptTypeName<int32_t> {
    static constexpr const char* Value = "int";
};
template <>
struct ScriptTypeName<uint32_t> {
    static constexpr const char* Value = "uint";
};
template <>
struct ScriptTypeName<int64_t> {
    static constexpr const char* Value = "int64";
};
template <>
struct ScriptTypeName<uint64_t> {
    static constexpr const char* Value = "uint64";
};
template <>
struct ScriptTypeName<float> {
    static constexpr const char* Value = "float";
};
template <>
struct ScriptTypeName<double> {
    static constexpr const char* Value = "double";
};
template <>
struct ScriptTypeName<bool> {
    static constexpr const char* Value = "bool";
};
template <>
struct ScriptTypeName<std::string> {
    static constexpr const char* Value = "string";
};
template <>
struct ScriptTypeName<Float3> {
    static constexpr const char* Value = "Float3";
};
template <>
struct ScriptTypeName<Event*> {
    static constexpr const char* Value = "Event@";
};
template <>
struct ScriptTypeName<GenericEvent*> {
    static constexpr const char* Value = "GenericEvent@";
};
template <>
struct ScriptTypeName<GameModule*> {
    static constexpr const char* Value = "GameModule@";
};
template <>
struct ScriptTypeName<NamedVars*> {
    static constexpr const char* Value = "NamedVars@";
};
template <>
struct ScriptTypeName<GameWorld*> {
    static constexpr const char* Value = "GameWorld@";
};
template <>
struct ScriptTypeName<PhysicalWorld*> {
    static constexpr const char* Value = "PhysicalWorld@";
};
template <>
struct ScriptTypeName<PhysicsBody*> {
    static constexpr const char* Value = "PhysicsBody@";
};
template <>
struct ScriptTypeName<PhysicsShape*> {
    static constexpr const char* Value = "PhysicsShape@";
};
template <>
struct ScriptTypeName<ScriptSystemUses> {
    static constexpr const char* Value = "ScriptSystemUses";
};

//! The script type id of a native type, resolved with the executor of the first call that has
//! one and kept for the rest of the process. Without an executor, and nothing resolved yet, the
//! answer is -1 and nothing is kept.
template <class T>
struct ScriptTypeIdCache {
    static int Get(ScriptExecutor* executor) {
        if (!executor && !Resolved.load(std::memory_order_acquire))
            return -1;

        // Thread-safe one-time initialisation; only a call with an executor gets here first
        static const int id = ResolveProxy(ScriptTypeName<T>::Value, executor);
        Resolved.store(true, std::memory_order_release);
        return id;
    }

private:
    static inline std::atomic<bool> Resolved{false};
};

} // namespace Korvanesh
