#pragma once
// A small pool of buffers that are handed out in turn, skipping those still in use
#include <array>
#include <cstdint>

namespace Korvanesh {

//! Keeps up to N buffers, made on demand, and hands out the next one that is not locked, so
//! that a new write never waits for a reader of an earlier buffer. T is a pointer-like type
//! whose pointee tells with isLocked() whether a reader still uses it; an empty T means "none".
template <class T, uint32_t N>
class RotatingBufferHelper {
public:
    virtual ~RotatingBufferHelper() = default;

protected:
    RotatingBufferHelper() = default;

    //! Tries every created buffer once, starting after the one handed out last, and returns
    //! the first that is not locked. When all are locked and fewer than N exist, makes one
    //! more with _CreateNewBuffer and returns it.
    //! \returns an empty T when N buffers exist and all are locked, or when making one failed
    T GetNextBuffer() {
        for (uint32_t tries = 0; tries < CreatedBuffers; ++tries) {
            T& buffer = Buffers[NextIndex++ % CreatedBuffers];
            if (!buffer->isLocked())
                return buffer;
        }

        if (CreatedBuffers >= N)
            return T();

        T created = _CreateNewBuffer();
        if (created)
            Buffers[CreatedBuffers++] = created;
        return created;
    }

    //! Drops every buffer; the next GetNextBuffer makes a new first one
    void ClearBuffers() {
        Buffers = {};
        NextIndex = 0;
        CreatedBuffers = 0;
    }

    //! Makes one new buffer, empty on failure
    virtual T _CreateNewBuffer() = 0;

private:
    std::array<T, N> Buffers{};
    uint32_t NextIndex = 0;
    uint32_t CreatedBuffers = 0;
};

} // namespace Korvanesh
