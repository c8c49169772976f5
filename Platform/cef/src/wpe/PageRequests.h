#pragma once
// What a page's requests to the program's schemes hold at once, counted for the page as a whole:
// the requests served, those waiting for them, and the bytes read for the page that its web
// process has not taken yet
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GObject GObject;
typedef struct _GTask GTask;
typedef void* gpointer;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;

namespace cef_detail {

class LimitedLog;

//! The most requests of a page served at once (each holds its file open and is read a piece at a
//! time, as a browser keeps a few connections to a host), and the most that wait for one of them
//! to end; a request past both is refused with a line of the page's limited log
constexpr size_t PAGE_REQUESTS_SERVED = 6;
constexpr size_t PAGE_REQUESTS_WAITING = 256;
//! The most bytes read for a page's requests that its web process has not taken yet: reading
//! waits until it takes them. Each piece crosses to the process in a message of its own, with
//! a descriptor of shared memory while it waits to go.
constexpr size_t PAGE_READ_AHEAD_BYTES = size_t{1} << 20;

//! The requests of one page (web view); main thread, except where a function says otherwise
class PageRequests : public std::enable_shared_from_this<PageRequests> {
public:
    //! Serves the request from a stream that holds the page's requests and calls Ended when it
    //! ends; false when the request was answered at once (failed) and holds nothing
    using ServeFunction = bool (*)(WebKitURISchemeRequest* request,
                                   const std::shared_ptr<PageRequests>& page);

    //! The view's requests, made with its first; they let the view go with it
    static std::shared_ptr<PageRequests> Of(WebKitWebView* view, ServeFunction serve);

    PageRequests(WebKitWebView* view, ServeFunction serve);
    ~PageRequests();

    PageRequests(const PageRequests&) = delete;
    PageRequests& operator=(const PageRequests&) = delete;

    //! Serves the request when fewer than PAGE_REQUESTS_SERVED are served, else it waits when
    //! fewer than PAGE_REQUESTS_WAITING do, else it fails
    void Add(WebKitURISchemeRequest* request);
    //! A request served ended (read to its end, failed, cancelled), once: the first waiting is
    //! served. Any thread.
    void Ended();
    //! The view starts loading a page anew: the requests of what it showed go, those waiting
    //! failed, those served at their next read
    void NewLoad();
    //! The load of the page that its requests are made for now. Any thread.
    [[nodiscard]] uint64_t GetLoad() const { return Load; }

    //! Starts the read (g_task_run_in_thread's task, whose reference this takes) now when less
    //! than PAGE_READ_AHEAD_BYTES that were read are not taken, else once the page's process took
    //! enough. What was read before the call has been handed to the page's process.
    void StartRead(GTask* read, void (*start)(GTask*));
    //! The bytes were read for the page
    void NoteRead(size_t bytes);

    [[nodiscard]] size_t GetServedCount() const { return Served; }
    [[nodiscard]] size_t GetWaitingCount() const { return Waiting.size(); }
    [[nodiscard]] uint64_t GetReadAhead() const { return ReadBytes - TakenBytes; }

private:
    struct ParkedRead {
        GTask* Read;
        void (*Start)(GTask*);
    };

    //! The view goes: what waits is let go, the reads waiting go on (and find themselves
    //! cancelled)
    static void _OnViewGone(gpointer data);
    static void _OnTaken(GObject* view, GAsyncResult* result, gpointer data);
    void _ServeWaiting();
    //! Asks the page's process to say when it took what was read so far, unless it was asked
    void _AskTaken();
    void _Took(uint64_t asked);
    void _StartAllowedReads();

    static void _OnLoadChanged(WebKitWebView* view, int event, gpointer);

    WebKitWebView* View;
    const ServeFunction Serve;
    std::atomic<uint64_t> Load = 0;
    std::unique_ptr<LimitedLog> Refusals;
    size_t Served = 0;
    std::deque<WebKitURISchemeRequest*> Waiting;
    uint64_t ReadBytes = 0;
    uint64_t TakenBytes = 0;
    bool Asking = false;
    std::deque<ParkedRead> Parked;
};

} // namespace cef_detail
