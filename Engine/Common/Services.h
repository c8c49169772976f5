#pragma once
// The process's one registry of engine services
#include "Common/ProcessInstance.h"

#include <type_traits>

//! Every kind of service that the registry holds, one slot each. Whoever looks a service up
//! names its kind here; a kind missing from the list fails to compile.
#define KORVANESH_SERVICE_KINDS(KIND)                                                              \
    KIND(AppDef)                                                                                   \
    KIND(CommandHandler)                                                                           \
    KIND(DataStore)                                                                                \
    KIND(Engine)                                                                                   \
    KIND(EventHandler)                                                                             \
    KIND(FileSystem)                                                                               \
    KIND(GameConfiguration)                                                                        \
    KIND(GameModuleLoader)                                                                         \
    KIND(GameSpecificPacketHandler)                                                                \
    KIND(GameWorldFactory)                                                                         \
    KIND(Graphics)                                                                                 \
    KIND(IDFactory)                                                                                \
    KIND(KorvaneshApplication)                                                                     \
    KIND(Logger)                                                                                   \
    KIND(NetworkHandler)                                                                           \
    KIND(OutOfMemoryHandler)                                                                       \
    KIND(ProgramClose)                                                                             \
    KIND(Random)                                                                                   \
    KIND(RemoteConsole)                                                                            \
    KIND(RenderingStatistics)                                                                      \
    KIND(ResourceRefreshHandler)                                                                   \
    KIND(MainLoop)                                                                                 \
    KIND(ScriptConsole)                                                                            \
    KIND(ScriptExecutor)                                                                           \
    KIND(SoundDevice)                                                                              \
    KIND(ThreadingManager)                                                                         \
    KIND(Window)

namespace Korvanesh {

// A declared name cannot stand in parentheses
#define KORVANESH_DECLARE_SERVICE_KIND(Kind) class Kind; // NOLINT(bugprone-macro-parentheses)
KORVANESH_SERVICE_KINDS(KORVANESH_DECLARE_SERVICE_KIND)
#undef KORVANESH_DECLARE_SERVICE_KIND

//! Where every engine service is looked up: one slot for each kind (the engine, its
//! application, the file system, the thread pool, the main window, ...). The engine fills the
//! slots as it starts its services and empties them in its close order; a host that fills in
//! an engine (a test, say) fills them through the engine's adoption or directly. The newest
//! registration of a kind wins, and an object that goes clears its slot only while the slot
//! still names it, so an older object's end never hides a newer one. Callable from any thread.
class Services {
public:
    Services() = delete;

    //! The registered service of the kind, null when there is none
    template <class Service>
    [[nodiscard]] static Service* Get() noexcept {
        static_assert(IsKind<Service>, "not a kind of service of KORVANESH_SERVICE_KINDS");
        return Slot<Service>().Get();
    }

    //! Makes the service the registered one of its kind
    //! \returns the service registered before, null when there was none
    template <class Service>
    static Service* Register(Service* service) noexcept {
        static_assert(IsKind<Service>, "not a kind of service of KORVANESH_SERVICE_KINDS");
        return Slot<Service>().Register(service);
    }

    //! Clears the slot of the service's kind when it still names the service; nothing for null
    template <class Service>
    static void Unregister(Service* service) noexcept {
        static_assert(IsKind<Service>, "not a kind of service of KORVANESH_SERVICE_KINDS");
        if (service)
            Slot<Service>().Unregister(service);
    }

private:
#define KORVANESH_SAME_AS_SERVICE_KIND(Kind) std::is_same_v<Service, Kind> ||
    template <class Service>
    static constexpr bool IsKind = KORVANESH_SERVICE_KINDS(KORVANESH_SAME_AS_SERVICE_KIND) false;
#undef KORVANESH_SAME_AS_SERVICE_KIND

    //! The slot of the kind; defined once, in the engine's library, for every kind
    template <class Service>
    static ProcessInstance<Service>& Slot() noexcept;
};

} // namespace Korvanesh
