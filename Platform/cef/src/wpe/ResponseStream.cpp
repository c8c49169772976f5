/*
 * Serves a response body through a GInputStream subclass. An asynchronous read becomes a GTask
 * handed to PageRequests::StartRead; RunRead then moves it to a worker thread, where ReadResponse
 * does the blocking read, and the finish call reports the bytes read to PageRequests. Reads and
 * finalization share one atomic flag that marks the request's end.
 */
#include "ResponseStream.h"

#include "../Library.h"
#include "PageRequests.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace {

// GObject allocates instances without running C++ constructors or destructors, so the C++ members
// are held by pointer, made in NewResponseStream and deleted in FinalizeResponse.
struct KorvaneshResponseStream {
    GInputStream Parent;
    cef_detail::ServedResponse* Response;
    std::shared_ptr<cef_detail::PageRequests>* Page;
    std::atomic<bool>* Ended;
    //! The page's load that the request was made for
    uint64_t Load;
};

struct KorvaneshResponseStreamClass {
    GInputStreamClass Parent;
};

G_DEFINE_TYPE(KorvaneshResponseStream, korvanesh_response_stream, G_TYPE_INPUT_STREAM)

//! The page hears of the request's end once
void EndRequest(KorvaneshResponseStream* self) {
    // exchange returns the old value, so when a last read and finalization both come here, only
    // the first sees false and tells the page.
    if (!self->Ended->exchange(true))
        (*self->Page)->Ended();
}

gssize ReadResponse(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                    GError** error) {
    auto* self = reinterpret_cast<KorvaneshResponseStream*>(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) {
        EndRequest(self);
        return -1;
    }
    // The page that asked for it is gone
    if ((*self->Page)->GetLoad() != self->Load) {
        EndRequest(self);
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "ERR_ABORTED");
        return -1;
    }
    // Read takes an int, so a larger count is cut: 3000000000 becomes 2147483647. A stream may
    // return less than was asked for.
    const int read =
        self->Response->Read(buffer, static_cast<int>(std::min<gsize>(count, INT_MAX)));
    // Zero is the end of the body: it ends the request too, but is returned as a normal result
    // without an error.
    if (read <= 0)
        EndRequest(self);
    if (read < 0) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "ERR_FAILED");
        return -1;
    }
    return read;
}

//! Where a read puts what it reads
struct ReadTarget {
    void* Buffer;
    gsize Count;
};

void ReadInThread(GTask* task, gpointer stream, gpointer data, GCancellable* cancellable) {
    const auto* target = static_cast<const ReadTarget*>(data);
    GError* error = nullptr;
    const gssize read =
        ReadResponse(G_INPUT_STREAM(stream), target->Buffer, target->Count, cancellable, &error);
    // The task takes ownership of the error, so it is not freed here.
    if (read < 0)
        g_task_return_error(task, error);
    else
        g_task_return_int(task, read);
}

void RunRead(GTask* task) {
    // The task takes a reference of its own for the thread, so the one from g_task_new can be
    // dropped right after.
    g_task_run_in_thread(task, &ReadInThread);
    g_object_unref(task);
}

void ReadResponseAsync(GInputStream* stream, void* buffer, gsize count, int priority,
                       GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    // The task holds a reference to the stream until it is done, so finalization cannot overtake a
    // waiting or running read.
    GTask* task = g_task_new(stream, cancellable, callback, data);
    g_task_set_source_tag(task, reinterpret_cast<gpointer>(&ReadResponseAsync));
    g_task_set_priority(task, priority);
    g_task_set_task_data(task, new ReadTarget{buffer, count},
                         [](gpointer target) { delete static_cast<ReadTarget*>(target); });
    auto* self = reinterpret_cast<KorvaneshResponseStream*>(stream);
    (*self->Page)->StartRead(task, &RunRead);
}

gssize FinishResponseRead(GInputStream* stream, GAsyncResult* result, GError** error) {
    const gssize read = g_task_propagate_int(G_TASK(result), error);
    // A failed read gives -1 and the end gives 0; neither counts as bytes read.
    if (read > 0)
        (*reinterpret_cast<KorvaneshResponseStream*>(stream)->Page)
            ->NoteRead(static_cast<size_t>(read));
    return read;
}

void FinalizeResponse(GObject* object) {
    auto* self = reinterpret_cast<KorvaneshResponseStream*>(object);
    // A body not read to its end (the page went away meanwhile) is cancelled
    delete self->Response;
    // Must come before Page and Ended are deleted, as it uses both.
    EndRequest(self);
    delete self->Page;
    delete self->Ended;
    G_OBJECT_CLASS(korvanesh_response_stream_parent_class)->finalize(object);
}

void korvanesh_response_stream_class_init(KorvaneshResponseStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = &FinalizeResponse;
    G_INPUT_STREAM_CLASS(type)->read_fn = &ReadResponse;
    G_INPUT_STREAM_CLASS(type)->read_async = &ReadResponseAsync;
    G_INPUT_STREAM_CLASS(type)->read_finish = &FinishResponseRead;
}

void korvanesh_response_stream_init(KorvaneshResponseStream* self) {
    self->Response = nullptr;
    self->Page = nullptr;
    self->Ended = nullptr;
    self->Load = 0;
}

} // namespace

namespace cef_detail {

GInputStream* NewResponseStream(std::unique_ptr<ServedResponse> response,
                                std::shared_ptr<PageRequests> page) {
    auto* stream = reinterpret_cast<KorvaneshResponseStream*>(
        g_object_new(korvanesh_response_stream_get_type(), nullptr));
    stream->Response = response.release();
    stream->Page = new std::shared_ptr<PageRequests>(std::move(page));
    stream->Ended = new std::atomic<bool>(false);
    // Later reads compare against this number, so a new load of the page cancels them.
    stream->Load = (*stream->Page)->GetLoad();
    return G_INPUT_STREAM(stream);
}

} // namespace cef_detail
