#include "ResponseStream.h"

#include "../Library.h"

#include <gio/gio.h>

#include <algorithm>
#include <climits>

namespace {

struct KorvaneshResponseStream {
    GInputStream Parent;
    cef_detail::ServedResponse* Response;
};

struct KorvaneshResponseStreamClass {
    GInputStreamClass Parent;
};

G_DEFINE_TYPE(KorvaneshResponseStream, korvanesh_response_stream, G_TYPE_INPUT_STREAM)

gssize ReadResponse(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    auto* self = reinterpret_cast<KorvaneshResponseStream*>(stream);
    const int read =
        self->Response->Read(buffer, static_cast<int>(std::min<gsize>(count, INT_MAX)));
    if (read < 0) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "ERR_FAILED");
        return -1;
    }
    return read;
}

void FinalizeResponse(GObject* object) {
    // A body not read to its end (the page went away meanwhile) is cancelled
    delete reinterpret_cast<KorvaneshResponseStream*>(object)->Response;
    G_OBJECT_CLASS(korvanesh_response_stream_parent_class)->finalize(object);
}

void korvanesh_response_stream_class_init(KorvaneshResponseStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = &FinalizeResponse;
    // Without asynchronous reads of its own, the stream is read on GLib's worker threads
    G_INPUT_STREAM_CLASS(type)->read_fn = &ReadResponse;
}

void korvanesh_response_stream_init(KorvaneshResponseStream* self) {
    self->Response = nullptr;
}

} // namespace

namespace cef_detail {

GInputStream* NewResponseStream(std::unique_ptr<ServedResponse> response) {
    auto* stream = reinterpret_cast<KorvaneshResponseStream*>(
        g_object_new(korvanesh_response_stream_get_type(), nullptr));
    stream->Response = response.release();
    return G_INPUT_STREAM(stream);
}

} // namespace cef_detail
