#pragma once
// A response of a served scheme as the stream that the browser engine reads its body from
#include <memory>

typedef struct _GInputStream GInputStream;

namespace cef_detail {

class PageRequests;
class ServedResponse;

//! A new stream (one reference, the caller's) of the response's body, which it owns. The browser
//! engine reads such a stream a piece at a time, each read on a thread of GLib's, so that the
//! body is never held whole and no read waits on the program's main thread; a read starts as the
//! page's read-ahead lets it (PageRequests::StartRead). The page hears once that the request
//! ended: when the body was read to its end, a read failed or was cancelled, or the stream went.
GInputStream* NewResponseStream(std::unique_ptr<ServedResponse> response,
                                std::shared_ptr<PageRequests> page);

} // namespace cef_detail
