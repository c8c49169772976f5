#pragma once
// What a page draws into: a view backend whose frames are exported through shared memory and
// handed on as BGRA pixels, paced to about sixty a second
#include <functional>
#include <string>

struct wpe_view_backend;
struct wpe_view_backend_exportable_fdo;
struct wpe_fdo_shm_exported_buffer;

namespace cef_detail {

class PageSurface {
public:
    //! Gets each frame: width × height pixels, four bytes each (blue, green, red, alpha,
    //! premultiplied), rows top to bottom and tightly packed
    using FrameReceiver = std::function<void(const void* pixels, int width, int height)>;

    //! Loads the view backend that exports frames through shared memory, once per process
    //! \returns false with the reason when it cannot be loaded
    static bool LoadBackend(std::string& failure);

    //! The surface lives until the web view that draws into it lets it go (DestroyNotify)
    PageSurface(int width, int height, FrameReceiver receiver);
    ~PageSurface();

    PageSurface(const PageSurface&) = delete;
    PageSurface& operator=(const PageSurface&) = delete;

    wpe_view_backend* GetViewBackend() const;

    //! Frames from now on are dropped; the browser that received them has closed
    void Detach() { Receiver = nullptr; }

    //! For the web view's backend: deletes the surface
    static void DestroyNotify(void* surface);

private:
    static void OnExportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer);
    static int OnFrameDue(void* data);

    void _Deliver(wpe_fdo_shm_exported_buffer* buffer);
    //! Lets the page draw its next frame, at once or when a sixtieth of a second has passed
    //! since the last one
    void _PaceNextFrame();

    wpe_view_backend_exportable_fdo* Exportable = nullptr;
    FrameReceiver Receiver;
    //! Monotonic microseconds of the last frame let go
    long long LastFrameComplete = 0;
    //! The GLib source that lets the next frame go, 0 when none is waiting
    unsigned FrameTimer = 0;
};

} // namespace cef_detail
