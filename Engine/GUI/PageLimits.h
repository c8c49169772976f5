#pragma once
// How much a page may hand the engine and hold in it. A page that asks for more is refused: it
// is told (the call throws, or its answer says that nothing was made) and its page log has a
// line, which passes the page's rate limit like the page's other lines.
#include <cstddef>
#include <cstdint>

namespace Korvanesh::GUI {

//! The most values (keys, elements, nested objects and arrays) that one page call hands over. An
//! object whose own keys, or an array or typed array whose length, pass what is left is refused
//! before any of it is listed.
inline constexpr size_t MAX_PAGE_CALL_VALUES = 2'000;
//! The most characters (UTF-16 code units) of text, keys and strings together, that one page call
//! hands over
inline constexpr size_t MAX_PAGE_CALL_TEXT = 262'144;

//! The most characters of an event name or a file name that a page may hand over (no file or
//! event has such a name, and the engine would only carry it around)
inline constexpr size_t MAX_PAGE_NAME_LENGTH = 4096;

//! The most generic event names that a page listens to at once, and the longest such name: each
//! is kept for the page's life and looked up on every generic event the engine sends
inline constexpr size_t MAX_PAGE_GENERIC_NAMES = 256;
inline constexpr size_t MAX_PAGE_GENERIC_NAME_LENGTH = 256;

//! The most sounds that a page has at once: its sources, the effects that still play, and those
//! waiting to start
inline constexpr size_t MAX_PAGE_SOUNDS = 32;
//! The most sounds of a page that start in one game tick; the rest wait for the next ticks
inline constexpr size_t MAX_PAGE_SOUNDS_STARTED_PER_TICK = 4;
//! The most bytes of samples that a page's sounds hold together, each counted by the most its
//! file may decode to (two sounds of the largest size; all the program's sounds together have a
//! bound of their own). A sound past it is refused, with a line in the page's log.
inline constexpr uint64_t MAX_PAGE_SOUND_SAMPLE_BYTES = uint64_t{128} << 20;

//! The largest file of the data folder that the local pages' scheme serves (the game's largest
//! asset is a few tens of kilobytes). A larger one is refused as a missing one is, without a
//! byte of it read.
inline constexpr uint64_t MAX_SERVED_FILE_BYTES = uint64_t{64} << 20;

//! The most lines that pass a log of lines pages cause (GUI/PageLog.h) in one window of the
//! engine's clock; the rest are counted, and the count follows. With texts cut after
//! MAX_LOGGED_OUTSIDE_TEXT bytes, a page adds no more than a few kilobytes a minute to each such
//! log, however long it keeps asking.
inline constexpr size_t PAGE_LOG_LINES = 50;
inline constexpr int64_t PAGE_LOG_WINDOW_MS = 600'000;

} // namespace Korvanesh::GUI
