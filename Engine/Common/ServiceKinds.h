#pragma once
// The list of every kind of service that the registry holds (Common/Services.h)

//! Every kind of service that the registry holds, one slot each. The registry defines a slot for
//! each kind listed here and for no other, so that a look-up or a registration of a kind missing
//! from the list fails to link. Read only by the registry and the tests: a new kind rebuilds
//! those, not every user of the registry.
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

} // namespace Korvanesh
