#pragma once
// A response of a served scheme as the stream that the browser engine reads its body from
#include <memory>

typedef struct _GInputStream GInputStream;

namespace cef_detail {

class ServedResponse;

//! A new stream (one reference, the caller's) of the response's body, which it owns. The browser
//! engine reads such a stream on threads of its own, a piece at a time, so that the body is never
//! held whole and no read waits on the program's main thread.
GInputStream* NewResponseStream(std::unique_ptr<ServedResponse> response);

} // namespace cef_detail
