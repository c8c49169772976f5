#pragma once
// The names that a page's render process and its View in the browser process speak to each
// other with, and the natives that the page API's script calls: both processes and the tests take
// them from here, and a test checks the script's natives against them
#include <array>
#include <string_view>

namespace Korvanesh::GUI::PageMessages {

// A page's messages to its View
inline constexpr char NOTIFY_VIEW_INPUT_STATUS[] = "NotifyViewInputStatus";
inline constexpr char NOTIFY_VIEW_SCROLLABLE_STATUS[] = "NotifyViewScrollableStatus";
//! [event type]: the page listens to the engine's events of the type
inline constexpr char LISTEN_EVENT[] = "LEvent";
//! [name]: the page listens to the engine's generic events of the name
inline constexpr char LISTEN_GENERIC[] = "LGeneric";
//! [true]: the page listens to nothing any more
inline constexpr char STOP_LISTENING[] = "LEvents";
//! An application's own page extension's message
inline constexpr char CUSTOM[] = "Custom";
//! [file]
inline constexpr char PLAY_2D_SOUND_EFFECT[] = "Play2DSoundEffect";
//! [name, values when given]
inline constexpr char CALL_GENERIC_EVENT[] = "CallGenericEvent";

// Both ways: a page's requests, and the View's answers to them
//! [action (AUDIO_SOURCE_...), request id or -1, then the action's arguments]
inline constexpr char AUDIO_SOURCE[] = "AudioSource";
//! [action (CUTSCENE_...), request id, then the action's arguments]
inline constexpr char PLAY_CUTSCENE[] = "PlayCutscene";

// The View's messages to its page
//! [the engine event as a packet]
inline constexpr char ON_EVENT[] = "OnEvent";
//! [the generic event as a packet]
inline constexpr char ON_GENERIC[] = "OnGeneric";

// The page functions of the query router (the engine's queries, "Quit" and "KorvaneshVersion",
// and an application's own), which name its messages both ways
inline constexpr char QUERY_FUNCTION[] = "cefQuery";
inline constexpr char QUERY_CANCEL_FUNCTION[] = "cefQueryCancel";

// The actions of AUDIO_SOURCE messages
inline constexpr char AUDIO_SOURCE_NEW[] = "new";
inline constexpr char AUDIO_SOURCE_DESTROY[] = "destroy";
inline constexpr char AUDIO_SOURCE_PLAY_2D[] = "Play2D";
inline constexpr char AUDIO_SOURCE_PAUSE[] = "Pause";

// The actions of PLAY_CUTSCENE messages, the page's and then the View's answers
inline constexpr char CUTSCENE_PLAY[] = "Play";
inline constexpr char CUTSCENE_CANCEL[] = "Cancel";
inline constexpr char CUTSCENE_FINISHED[] = "Finished";
inline constexpr char CUTSCENE_ERROR[] = "Error";

//! Every message a page sends to its View
inline constexpr std::array<std::string_view, 10> FROM_PAGE{NOTIFY_VIEW_INPUT_STATUS,
                                                            NOTIFY_VIEW_SCROLLABLE_STATUS,
                                                            LISTEN_EVENT,
                                                            LISTEN_GENERIC,
                                                            STOP_LISTENING,
                                                            CUSTOM,
                                                            PLAY_2D_SOUND_EFFECT,
                                                            AUDIO_SOURCE,
                                                            CALL_GENERIC_EVENT,
                                                            PLAY_CUTSCENE};
//! Every message a View sends to its page
inline constexpr std::array<std::string_view, 4> TO_PAGE{AUDIO_SOURCE, PLAY_CUTSCENE, ON_EVENT,
                                                         ON_GENERIC};

} // namespace Korvanesh::GUI::PageMessages

namespace Korvanesh::GUI::PageNatives {

// The native functions of the page API's script, in the page's render process
inline constexpr char NOTIFY_VIEW_INPUT_STATUS[] = "NotifyViewInputStatus";
inline constexpr char NOTIFY_VIEW_SCROLLABLE_STATUS[] = "NotifyViewScrollableStatus";
inline constexpr char ON_EVENT[] = "LOnEvent";
inline constexpr char ON_GENERIC[] = "LOnGeneric";
inline constexpr char CALL_GENERIC_EVENT[] = "CallGenericEvent";
inline constexpr char PLAY_2D_SOUND_EFFECT[] = "Play2DSoundEffect";
inline constexpr char PLAY_2D_SOUND[] = "Play2DSound";
inline constexpr char PLAY_CUTSCENE[] = "PlayCutscene";
inline constexpr char CANCEL_CUTSCENE[] = "CancelCutscene";

//! Every native, as the script declares them
inline constexpr std::array<std::string_view, 9> ALL{
    NOTIFY_VIEW_INPUT_STATUS, NOTIFY_VIEW_SCROLLABLE_STATUS, ON_EVENT,      ON_GENERIC,
    CALL_GENERIC_EVENT,       PLAY_2D_SOUND_EFFECT,          PLAY_2D_SOUND, PLAY_CUTSCENE,
    CANCEL_CUTSCENE};

} // namespace Korvanesh::GUI::PageNatives
