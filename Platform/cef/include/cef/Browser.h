#pragma once
#include "cef/RefCounted.h"

//! A browser of the library and the frames of its page, as handed to the program's handlers. The
//! stand-in makes no browsers yet, so these are only the types of the handlers' parameters.
class CefBrowser : public virtual CefBaseRefCounted {
public:
    virtual int GetIdentifier() = 0;
};

class CefFrame : public virtual CefBaseRefCounted {
public:
    virtual bool IsMain() = 0;
};
