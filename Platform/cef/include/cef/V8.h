#pragma once
// A page's script values and contexts. In the page's web process, values that the page's script
// holds are the script engine's own values; values made by native code are kept in memory until
// they are handed to a page, where they become the page's. The stand-in runs no script: its
// values are made and used from native code only, as a page's script would hand them over.
#include "cef/Browser.h"
#include "cef/RefCounted.h"
#include "cef/String.h"

#include <cstdint>
#include <map>
#include <vector>

class CefV8Context;
class CefV8Handler;
class CefV8Interceptor;
class CefV8Value;

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace cef_detail {
class ContextAccess;
class ScriptValues;
} // namespace cef_detail

using CefV8ValueList = std::vector<CefRefPtr<CefV8Value>>;

//! Implements native functions: those of a script extension and functions made by CreateFunction
class CefV8Handler : public virtual CefBaseRefCounted {
public:
    //! Called for the native function name; true when handled. The return value is left empty
    //! for undefined; a text put into exception is thrown to the page.
    virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                         const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                         CefString& exception) = 0;
};

//! Answers reads and writes of an object's properties before the object's own properties. True
//! means handled: a read gives retval (undefined when left empty), a write changes nothing else.
//! A text put into exception is thrown to the page.
class CefV8Interceptor : public virtual CefBaseRefCounted {
public:
    virtual bool Get(const CefString& name, const CefRefPtr<CefV8Value> object,
                     CefRefPtr<CefV8Value>& retval, CefString& exception) = 0;
    virtual bool Get(int index, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value>& retval,
                     CefString& exception) = 0;
    virtual bool Set(const CefString& name, const CefRefPtr<CefV8Value> object,
                     const CefRefPtr<CefV8Value> value, CefString& exception) = 0;
    virtual bool Set(int index, const CefRefPtr<CefV8Value> object,
                     const CefRefPtr<CefV8Value> value, CefString& exception) = 0;
};

//! A script value: undefined, null, bool, number, date, string, or an object (plain, array or
//! function). Numbers are doubles, as in script: a whole number in the 32-bit range is also an
//! int, and a whole number from 0 below 2^32 also an unsigned int. Objects keep their properties
//! in the order they were first set; arrays hold their elements besides. A value lives until its
//! last reference goes, with its properties, interceptor and user data.
//!
//! A property read or write or a function call that throws leaves the exception on the value
//! that was used (HasException), which the next such use clears. One thread at a time.
class CefV8Value : public virtual CefBaseRefCounted {
public:
    ~CefV8Value() override;

    static CefRefPtr<CefV8Value> CreateUndefined();
    static CefRefPtr<CefV8Value> CreateNull();
    static CefRefPtr<CefV8Value> CreateBool(bool value);
    static CefRefPtr<CefV8Value> CreateInt(int32_t value);
    static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
    static CefRefPtr<CefV8Value> CreateDouble(double value);
    //! Milliseconds since 1970-01-01 00:00 UTC
    static CefRefPtr<CefV8Value> CreateDate(double time);
    static CefRefPtr<CefV8Value> CreateString(const CefString& value);
    //! An object whose named and indexed properties go to the interceptor first (may be null)
    static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Interceptor> interceptor);
    //! An array of the length, its elements undefined
    static CefRefPtr<CefV8Value> CreateArray(int length);
    //! A function that calls the handler with its name
    static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                                CefRefPtr<CefV8Handler> handler);

    bool IsValid() const { return true; }
    bool IsUndefined() const { return Kind == KIND_UNDEFINED; }
    bool IsNull() const { return Kind == KIND_NULL; }
    bool IsBool() const { return Kind == KIND_BOOL; }
    bool IsInt() const;
    bool IsUInt() const;
    bool IsDouble() const { return Kind == KIND_NUMBER; }
    bool IsDate() const { return Kind == KIND_DATE; }
    bool IsString() const { return Kind == KIND_STRING; }
    //! Also true for arrays, functions and dates, as in script
    bool IsObject() const { return Kind >= KIND_DATE; }
    bool IsArray() const { return Kind == KIND_ARRAY; }
    //! A page's ArrayBuffer: an object whose bytes are no script values
    bool IsArrayBuffer() const { return ArrayBuffer; }
    bool IsFunction() const { return Kind == KIND_FUNCTION; }
    //! The same value: equal simple values, or the same object
    bool IsSame(CefRefPtr<CefV8Value> that) const;

    //! The values of their kinds; false, 0 or an empty text for a value of another kind
    bool GetBoolValue() const { return Kind == KIND_BOOL && Bool; }
    int32_t GetIntValue() const;
    uint32_t GetUIntValue() const;
    double GetDoubleValue() const { return IsDouble() ? Number : 0; }
    double GetDateValue() const { return IsDate() ? Number : 0; }
    CefString GetStringValue() const { return IsString() ? Text : CefString(); }

    //! Objects: the own property names in order, an array's indices first
    bool GetKeys(std::vector<CefString>& keys) const;
    //! As above when the object has at most maximum own keys. An object with more is not
    //! listed at all: false, as for a value that is not an object. A page's object is counted
    //! before any key is listed: a typed array by its length, any other object by its own keys,
    //! enumerable or not (those its proxy's ownKeys gives); an object whose keys cannot be read
    //! (its proxy throws) has none.
    bool GetKeys(std::vector<CefString>& keys, size_t maximum) const;
    bool HasValue(const CefString& key) const;
    //! The interceptor's answer when it handles the name, else the own property; undefined when
    //! there is none; null when the interceptor threw or for a value that is not an object
    CefRefPtr<CefV8Value> GetValue(const CefString& key);
    CefRefPtr<CefV8Value> GetValue(int index);
    //! \returns false when the interceptor threw, for a negative index or a value that is not an
    //! object. An index past an array's end grows it.
    bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value);
    bool SetValue(int index, CefRefPtr<CefV8Value> value);
    bool DeleteValue(const CefString& key);

    //! Arrays only, 0 for any other value
    int GetArrayLength() const;

    //! Objects keep one piece of native data
    //! \returns false for a value that is not an object
    bool SetUserData(CefRefPtr<CefBaseRefCounted> userData);
    CefRefPtr<CefBaseRefCounted> GetUserData() const { return UserData; }

    CefString GetFunctionName() const { return IsFunction() ? Text : CefString(); }
    CefRefPtr<CefV8Handler> GetFunctionHandler() const { return Handler; }
    //! Calls the function in the current context: its handler's result, undefined when it left
    //! the result empty, null when it threw or did not handle the call, or for a value that is
    //! not a function
    CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                          const CefV8ValueList& arguments);
    //! The same, with the context entered for the call
    CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                     CefRefPtr<CefV8Value> object,
                                                     const CefV8ValueList& arguments);

    bool HasException() const { return !Exception.empty(); }
    //! The message of the last exception, empty when there was none
    CefString GetException() const { return Exception; }
    void ClearException() { Exception = CefString(); }

private:
    friend class cef_detail::ScriptValues;

    enum ValueKind {
        KIND_UNDEFINED,
        KIND_NULL,
        KIND_BOOL,
        KIND_NUMBER,
        KIND_STRING,
        KIND_DATE,
        KIND_OBJECT,
        KIND_ARRAY,
        KIND_FUNCTION
    };

    explicit CefV8Value(ValueKind kind) : Kind(kind) {}

    //! The interceptor's answer to a read; false when it did not handle it
    template <class Key>
    bool _Intercept(const Key& key, CefRefPtr<CefV8Value>& result);
    template <class Key>
    bool _InterceptSet(const Key& key, const CefRefPtr<CefV8Value>& value, bool& allowed);

    const ValueKind Kind;
    //! An object that is a page's ArrayBuffer
    bool ArrayBuffer = false;
    bool Bool = false;
    double Number = 0;
    //! A string's text or a function's name
    CefString Text;

    std::vector<CefString> Order;
    std::map<CefString, CefRefPtr<CefV8Value>> Properties;
    std::vector<CefRefPtr<CefV8Value>> Elements;
    CefRefPtr<CefV8Interceptor> Interceptor;
    CefRefPtr<CefBaseRefCounted> UserData;
    CefRefPtr<CefV8Handler> Handler;
    CefString Exception;
    //! The page's own object that this value is, null for a value kept in memory; simple
    //! values are always kept in memory
    JSCValue* Script = nullptr;
};

//! The script context of one load of a frame: its global object and the frame it belongs to.
//! Native code enters a context to call into its page; the innermost entered context of the
//! thread is the current one. A released context is no longer valid.
class CefV8Context : public virtual CefBaseRefCounted {
public:
    //! The context entered last on this thread and not yet exited; null when there is none
    static CefRefPtr<CefV8Context> GetCurrentContext();
    //! Whether the thread is in a context
    static bool InContext();

    bool IsValid() const { return Valid; }
    CefRefPtr<CefBrowser> GetBrowser() const { return Browser; }
    CefRefPtr<CefFrame> GetFrame() const { return Frame; }
    CefRefPtr<CefV8Value> GetGlobal() const { return Global; }
    bool IsSame(CefRefPtr<CefV8Context> that) const { return that.get() == this; }

    //! \returns false for a released context
    bool Enter();
    //! \returns false when this is not the current context
    bool Exit();

private:
    friend class cef_detail::ContextAccess;
    friend class cef_detail::ScriptValues;

    CefV8Context(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

    bool Valid = true;
    CefRefPtr<CefBrowser> Browser;
    CefRefPtr<CefFrame> Frame;
    CefRefPtr<CefV8Value> Global;
    //! The page's script context in a web process, held by the process until it is released
    JSCContext* Script = nullptr;
};

//! Registers a script extension in the render process: its source would run in every page and
//! its "native function" declarations call the handler, which may be null. Recorded by the
//! stand-in (CefStandIn::GetRegisteredExtensions).
//! \returns false for an empty name, a name already registered, or before the library started
bool CefRegisterExtension(const CefString& extensionName, const CefString& javascriptCode,
                          CefRefPtr<CefV8Handler> handler);
