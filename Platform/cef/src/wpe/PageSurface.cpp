/*
 * Turns the shared-memory buffers that a web view's backend exports into tightly packed frames for
 * a receiver. Each buffer is delivered, then released, and then the page is told that its frame is
 * complete, at once or from a timer, which sets the pace of its drawing. LoadBackend has to
 * succeed before a surface is made.
 */
#include "PageSurface.h"

#include <glib.h>
#include <wayland-server.h>
#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>

#include <cstring>
#include <vector>

namespace cef_detail {
namespace {

// Integer division gives 16,666 microseconds.
constexpr long long FRAME_INTERVAL_MICROSECONDS = 1'000'000 / 60;

} // namespace

bool PageSurface::LoadBackend(std::string& failure) {
    // Set only after both steps succeeded, so a call after a failure tries again.
    static bool loaded = false;
    if (loaded)
        return true;
    if (!wpe_loader_init("libWPEBackend-fdo-1.0.so.1")) {
        failure = "the view backend library libWPEBackend-fdo-1.0.so.1 could not be loaded";
        return false;
    }
    if (!wpe_fdo_initialize_shm()) {
        failure = "the view backend's shared-memory export could not be initialized";
        return false;
    }
    loaded = true;
    return true;
}

PageSurface::PageSurface(int width, int height, FrameReceiver receiver)
    : Receiver(std::move(receiver)) {
    // Only frames in shared memory are asked for
    static const wpe_view_backend_exportable_fdo_client client = {
        nullptr, nullptr, &PageSurface::OnExportShmBuffer, nullptr, nullptr};
    Exportable = wpe_view_backend_exportable_fdo_create(&client, this, static_cast<uint32_t>(width),
                                                        static_cast<uint32_t>(height));
}

PageSurface::~PageSurface() {
    // The timer holds a bare pointer to this surface and would otherwise fire after its deletion.
    if (FrameTimer != 0)
        g_source_remove(FrameTimer);
    wpe_view_backend_exportable_fdo_destroy(Exportable);
}

wpe_view_backend* PageSurface::GetViewBackend() const {
    return wpe_view_backend_exportable_fdo_get_view_backend(Exportable);
}

void PageSurface::DestroyNotify(void* surface) {
    delete static_cast<PageSurface*>(surface);
}

void PageSurface::OnExportShmBuffer(void* data, wpe_fdo_shm_exported_buffer* buffer) {
    auto* surface = static_cast<PageSurface*>(data);
    surface->_Deliver(buffer);
    // The release comes after the delivery because the receiver may be reading straight from the
    // buffer; its pixel pointer holds only during the call.
    wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(surface->Exportable,
                                                                         buffer);
    surface->_PaceNextFrame();
}

int PageSurface::OnFrameDue(void* data) {
    auto* surface = static_cast<PageSurface*>(data);
    // The source ends with this call, so its id is cleared before the destructor could remove it a
    // second time.
    surface->FrameTimer = 0;
    surface->LastFrameComplete = g_get_monotonic_time();
    wpe_view_backend_exportable_fdo_dispatch_frame_complete(surface->Exportable);
    return G_SOURCE_REMOVE;
}

void PageSurface::_Deliver(wpe_fdo_shm_exported_buffer* buffer) {
    wl_shm_buffer* shared = wpe_fdo_shm_exported_buffer_get_shm_buffer(buffer);
    // A frame dropped here or below is still released and paced by OnExportShmBuffer, so the page
    // goes on drawing after Detach.
    if (!shared || !Receiver)
        return;

    const uint32_t format = wl_shm_buffer_get_format(shared);
    if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888)
        return;

    const int width = wl_shm_buffer_get_width(shared);
    const int height = wl_shm_buffer_get_height(shared);
    const int stride = wl_shm_buffer_get_stride(shared);
    const int rowBytes = width * 4;
    if (width <= 0 || height <= 0 || stride < rowBytes)
        return;

    // Between begin and end, libwayland handles the fault that reading would raise if the client
    // shrank the memory behind the buffer.
    wl_shm_buffer_begin_access(shared);
    const auto* pixels = static_cast<const unsigned char*>(wl_shm_buffer_get_data(shared));
    // Only this case needs no copy. XRGB rows are copied even when tightly packed, since their
    // fourth byte has to be overwritten.
    if (stride == rowBytes && format == WL_SHM_FORMAT_ARGB8888) {
        Receiver(pixels, width, height);
    } else {
        // Rows packed tightly, and an opaque alpha where the format has none
        std::vector<unsigned char> packed(static_cast<size_t>(rowBytes) * height);
        for (int row = 0; row < height; ++row) {
            unsigned char* target = packed.data() + static_cast<size_t>(row) * rowBytes;
            std::memcpy(target, pixels + static_cast<size_t>(row) * stride, rowBytes);
            if (format == WL_SHM_FORMAT_XRGB8888) {
                for (int x = 0; x < width; ++x)
                    target[x * 4 + 3] = 0xff;
            }
        }
        Receiver(packed.data(), width, height);
    }
    wl_shm_buffer_end_access(shared);
}

void PageSurface::_PaceNextFrame() {
    // A timer already waiting completes the frame for this buffer too.
    if (FrameTimer != 0)
        return;
    const long long since = g_get_monotonic_time() - LastFrameComplete;
    const long long wait = FRAME_INTERVAL_MICROSECONDS - since;
    if (wait <= 0) {
        OnFrameDue(this);
        return;
    }
    // Rounded up to whole milliseconds so that the frame is not early: 10,000 microseconds after
    // the last one, 6,666 remain and the timer gets 7 ms, not 6.
    FrameTimer =
        g_timeout_add(static_cast<unsigned>((wait + 999) / 1000), &PageSurface::OnFrameDue, this);
}

} // namespace cef_detail
