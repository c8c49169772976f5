#include "ScriptValues.h"

#include "../Library.h"

#include <jsc/jsc.h>

#include <algorithm>
#include <limits>
#include <map>

namespace cef_detail {
namespace {

//! The class of native objects (those with an interceptor) in the page
constexpr const char* NATIVE_CLASS = "KorvaneshNativeObject";

//! What an instance of the native class holds
struct NativeObject {
    CefRefPtr<CefV8Interceptor> Interceptor;
    CefRefPtr<CefBaseRefCounted> UserData;
};

//! What a native function holds
struct NativeFunction {
    std::string Name;
    CefRefPtr<CefV8Handler> Handler;
};

struct ContextEntry {
    CefV8Context* Context = nullptr;
    JSCClass* NativeClass = nullptr;
    //! Makes a page function of a native: the function calls the native with its this object
    //! first, as the engine's natives take no this object of their own
    JSCValue* MethodFactory = nullptr;
    //! Lists an object's keys when it has few enough (KEY_LISTER_SOURCE)
    JSCValue* KeyLister = nullptr;
};

//! Makes the key lister of a context, which takes an object and the most own keys to list: null
//! when the object has more (counted before any is listed, so that a proxy's trap is asked for
//! its keys once and nothing else), else its own enumerable string keys in order. Keys that
//! cannot be read are left out; an object whose keys cannot be read at all has none. The
//! built-ins it uses are taken when it is made, before the page's scripts run, and it stores
//! its keys without asking the page's prototypes, so a page that replaces them (an
//! Array.prototype.push that makes the list long, a setter on an array's first place, a "get"
//! that every object inherits) changes nothing it lists.
constexpr const char* KEY_LISTER_SOURCE =
    "(function() { 'use strict';"
    " var ownKeys = Reflect.ownKeys, describe = Reflect.getOwnPropertyDescriptor,"
    "  define = Reflect.defineProperty;"
    " return function(object, limit) {"
    "  var own;"
    "  try { own = ownKeys(object); } catch (e) { return []; }"
    "  if (own.length > limit) return null;"
    "  var keys = [], count = 0;"
    "  for (var i = 0; i < own.length; ++i) {"
    "   var key = own[i];"
    "   if (typeof key !== 'string') continue;"
    "   try {"
    "    var property = describe(object, key);"
    "    if (property && property.enumerable)"
    "     define(keys, count++, {__proto__: null, value: key, writable: true, enumerable: true,"
    "                            configurable: true});"
    "   } catch (e) {}"
    "  }"
    "  return keys; }; })()";

//! The property that, read on a native object, tells this process which object it is. Page
//! objects do not have it; its name is not the page's to know.
const std::string& IdentityProperty() {
    static const std::string name =
        "__korvanesh_identity_" + std::to_string(g_random_int()) + std::to_string(g_random_int());
    return name;
}

//! The native object whose identity property was read last on this thread
thread_local NativeObject* IdentifiedObject = nullptr;

//! The contexts made for script contexts of this process
std::map<JSCContext*, ContextEntry>& Contexts() {
    static std::map<JSCContext*, ContextEntry> contexts;
    return contexts;
}

std::string TextOf(JSCValue* value) {
    gchar* text = jsc_value_to_string(value);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

//! A value standing for the native object as its interceptor's this object
CefRefPtr<CefV8Value> ThisOf(NativeObject* object) {
    CefRefPtr<CefV8Value> self = CefV8Value::CreateObject(object->Interceptor);
    self->SetUserData(object->UserData);
    return self;
}

JSCValue* GetNativeProperty(JSCClass*, JSCContext* context, gpointer instance, const char* name) {
    auto* object = static_cast<NativeObject*>(instance);
    if (object && name == IdentityProperty()) {
        IdentifiedObject = object;
        return jsc_value_new_undefined(context);
    }
    if (!object || !object->Interceptor)
        return nullptr;
    const CefRefPtr<CefV8Value> self = ThisOf(object);
    CefRefPtr<CefV8Value> answer;
    CefString exception;
    int index = 0;
    const bool handled = ParseIndex(CefString(name), index)
                             ? object->Interceptor->Get(index, self, answer, exception)
                             : object->Interceptor->Get(CefString(name), self, answer, exception);
    if (!handled)
        return nullptr;
    if (!exception.empty()) {
        jsc_context_throw(context, exception.ToString().c_str());
        return jsc_value_new_undefined(context);
    }
    return ScriptValues::ToScript(answer ? answer : CefV8Value::CreateUndefined(), context);
}

gboolean SetNativeProperty(JSCClass*, JSCContext* context, gpointer instance, const char* name,
                           JSCValue* value) {
    auto* object = static_cast<NativeObject*>(instance);
    if (!object || !object->Interceptor)
        return FALSE;
    const CefRefPtr<CefV8Value> self = ThisOf(object);
    const CefRefPtr<CefV8Value> property = ScriptValues::Wrap(JSC_VALUE(g_object_ref(value)));
    CefString exception;
    int index = 0;
    const bool handled = ParseIndex(CefString(name), index)
                             ? object->Interceptor->Set(index, self, property, exception)
                             : object->Interceptor->Set(CefString(name), self, property, exception);
    if (handled && !exception.empty())
        jsc_context_throw(context, exception.ToString().c_str());
    return handled ? TRUE : FALSE;
}

void FreeNativeObject(gpointer instance) {
    delete static_cast<NativeObject*>(instance);
}

//! Called by the page function that MethodFactory made: the this object, then the arguments
JSCValue* CallNative(GPtrArray* arguments, gpointer data) {
    auto* function = static_cast<NativeFunction*>(data);
    JSCContext* script = jsc_context_get_current();

    CefRefPtr<CefV8Value> self;
    CefV8ValueList values;
    for (guint i = 0; arguments && i < arguments->len; ++i) {
        auto* argument = JSC_VALUE(arguments->pdata[i]);
        if (i == 0)
            self = ScriptValues::WrapThis(argument);
        else
            values.push_back(ScriptValues::Wrap(JSC_VALUE(g_object_ref(argument))));
    }

    CefRefPtr<CefV8Value> result;
    CefString exception;
    bool handled = false;
    if (function->Handler) {
        // The page's context is the current one during the call
        const CefRefPtr<CefV8Context> context = ScriptValues::FindContext(script);
        const bool entered = context && context->Enter();
        handled = function->Handler->Execute(function->Name, self, values, result, exception);
        if (entered)
            context->Exit();
    }
    if (!handled) {
        jsc_context_throw(script, ("No native function handles " + function->Name).c_str());
        return jsc_value_new_undefined(script);
    }
    if (!exception.empty()) {
        jsc_context_throw(script, exception.ToString().c_str());
        return jsc_value_new_undefined(script);
    }
    return ScriptValues::ToScript(result ? result : CefV8Value::CreateUndefined(), script);
}

void FreeNativeFunction(gpointer data) {
    delete static_cast<NativeFunction*>(data);
}

JSCClass* NativeClassOf(JSCContext* context) {
    const auto found = Contexts().find(context);
    return found == Contexts().end() ? nullptr : found->second.NativeClass;
}

//! Makes the page function of a native, which hands the native the this object it is called
//! with and then its arguments; the function's name is the native's
//! Evaluates the source in the context as a function of the engine's, with nothing left of a
//! failure
JSCValue* MakeHelper(JSCContext* context, const char* source) {
    JSCValue* helper = jsc_context_evaluate(context, source, -1);
    jsc_context_clear_exception(context);
    return helper;
}

constexpr const char* METHOD_FACTORY_SOURCE =
    "(function(native, name) { 'use strict';"
    " var method = function() { return native(this, ...arguments); };"
    " Object.defineProperty(method, 'name', {value: name});"
    " return method; })";

} // namespace

CefRefPtr<CefV8Value> ScriptValues::Wrap(JSCValue* value) {
    CefRefPtr<CefV8Value> made;
    if (!value || jsc_value_is_undefined(value)) {
        made = CefV8Value::CreateUndefined();
    } else if (jsc_value_is_null(value)) {
        made = CefV8Value::CreateNull();
    } else if (jsc_value_is_boolean(value)) {
        made = CefV8Value::CreateBool(jsc_value_to_boolean(value));
    } else if (jsc_value_is_number(value)) {
        made = CefV8Value::CreateDouble(jsc_value_to_double(value));
    } else if (jsc_value_is_string(value)) {
        made = CefV8Value::CreateString(TextOf(value));
    } else if (jsc_value_is_array_buffer(value)) {
        made = new CefV8Value(CefV8Value::KIND_OBJECT);
        made->ArrayBuffer = true;
        made->Script = value;
        return made;
    } else if (jsc_value_is_object(value) && jsc_value_object_is_instance_of(value, "Date")) {
        JSCValue* time = jsc_value_object_invoke_method(value, "getTime", G_TYPE_NONE);
        made = CefV8Value::CreateDate(time ? jsc_value_to_double(time) : 0);
        if (time)
            g_object_unref(time);
    } else {
        CefV8Value::ValueKind kind = CefV8Value::KIND_OBJECT;
        if (jsc_value_is_function(value))
            kind = CefV8Value::KIND_FUNCTION;
        else if (jsc_value_is_array(value))
            kind = CefV8Value::KIND_ARRAY;
        made = new CefV8Value(kind);
        if (kind == CefV8Value::KIND_FUNCTION) {
            JSCValue* name = jsc_value_object_get_property(value, "name");
            made->Text = TextOf(name);
            g_object_unref(name);
        }
        made->Script = value;
        return made;
    }
    if (value)
        g_object_unref(value);
    return made;
}

CefRefPtr<CefV8Value> ScriptValues::WrapThis(JSCValue* value) {
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return nullptr;
    if (!jsc_value_is_object(value))
        return Wrap(JSC_VALUE(g_object_ref(value)));

    IdentifiedObject = nullptr;
    JSCValue* identity = jsc_value_object_get_property(value, IdentityProperty().c_str());
    NativeObject* native = IdentifiedObject;
    IdentifiedObject = nullptr;
    // Whatever a page object did on the read is not the call's
    jsc_context_clear_exception(jsc_value_get_context(value));
    if (identity)
        g_object_unref(identity);
    if (!native)
        return Wrap(JSC_VALUE(g_object_ref(value)));
    CefRefPtr<CefV8Value> self = ThisOf(native);
    self->Script = JSC_VALUE(g_object_ref(value));
    return self;
}

JSCValue* ScriptValues::ToScript(const CefRefPtr<CefV8Value>& value, JSCContext* context) {
    if (!value)
        return jsc_value_new_undefined(context);
    if (value->Script)
        return JSC_VALUE(g_object_ref(value->Script));

    JSCValue* made = nullptr;
    switch (value->Kind) {
    case CefV8Value::KIND_UNDEFINED:
        return jsc_value_new_undefined(context);
    case CefV8Value::KIND_NULL:
        return jsc_value_new_null(context);
    case CefV8Value::KIND_BOOL:
        return jsc_value_new_boolean(context, value->Bool);
    case CefV8Value::KIND_NUMBER:
        return jsc_value_new_number(context, value->Number);
    case CefV8Value::KIND_STRING:
        return jsc_value_new_string(context, value->Text.ToString().c_str());
    case CefV8Value::KIND_DATE: {
        JSCValue* date = jsc_context_get_value(context, "Date");
        made = jsc_value_constructor_call(date, G_TYPE_DOUBLE, value->Number, G_TYPE_NONE);
        g_object_unref(date);
        return made;
    }
    case CefV8Value::KIND_ARRAY:
        made = jsc_value_new_array(context, G_TYPE_NONE);
        for (size_t index = 0; index < value->Elements.size(); ++index) {
            JSCValue* element = ToScript(value->Elements[index], context);
            jsc_value_object_set_property_at_index(made, static_cast<guint>(index), element);
            g_object_unref(element);
        }
        break;
    case CefV8Value::KIND_FUNCTION:
        made = MakeNative(context, value->Text.ToString(), value->Handler);
        break;
    case CefV8Value::KIND_OBJECT: {
        JSCClass* nativeClass = value->Interceptor ? NativeClassOf(context) : nullptr;
        made = nativeClass
                   ? jsc_value_new_object(context,
                                          new NativeObject{value->Interceptor, value->UserData},
                                          nativeClass)
                   : jsc_value_new_object(context, nullptr, nullptr);
        for (const CefString& key : value->Order) {
            JSCValue* property = ToScript(value->Properties[key], context);
            jsc_value_object_set_property(made, key.ToString().c_str(), property);
            g_object_unref(property);
        }
        break;
    }
    }

    // From now on the value is the page's
    value->Script = JSC_VALUE(g_object_ref(made));
    value->Properties.clear();
    value->Order.clear();
    value->Elements.clear();
    return made;
}

void ScriptValues::Unref(JSCValue* value) {
    g_object_unref(value);
}

bool ScriptValues::IsSame(const CefV8Value& value, const CefV8Value& that) {
    // The engine gives one value object per page object while it is held
    return value.Script && value.Script == that.Script;
}

bool ScriptValues::GetKeys(const CefV8Value& value, std::vector<CefString>& keys) {
    return GetKeys(value, keys, std::numeric_limits<size_t>::max());
}

bool ScriptValues::GetKeys(const CefV8Value& value, std::vector<CefString>& keys, size_t maximum) {
    // A typed array's keys are its indices, which listing would make one by one
    if (jsc_value_is_typed_array(value.Script) &&
        jsc_value_typed_array_get_length(value.Script) > maximum)
        return false;

    // Only a context's own lister, made before its page's scripts ran, lists keys: one made now
    // would take what the page made of the built-ins
    JSCContext* context = jsc_value_get_context(value.Script);
    const auto found = Contexts().find(context);
    if (found == Contexts().end() || !found->second.KeyLister)
        return false;
    // Held through the call, in which the page's traps run
    JSCValue* lister = JSC_VALUE(g_object_ref(found->second.KeyLister));
    JSCValue* listed = jsc_value_function_call(lister, JSC_TYPE_VALUE, value.Script, G_TYPE_DOUBLE,
                                               static_cast<double>(maximum), G_TYPE_NONE);
    g_object_unref(lister);
    jsc_context_clear_exception(context);

    double count = 0;
    if (listed && jsc_value_is_array(listed)) {
        JSCValue* length = jsc_value_object_get_property(listed, "length");
        count = jsc_value_to_double(length);
        g_object_unref(length);
    }
    // What the lister gave is taken only within the count asked for
    const bool fits = listed && jsc_value_is_array(listed) && count >= 0 &&
                      count <= static_cast<double>(std::min<size_t>(maximum, G_MAXUINT));
    if (fits) {
        for (guint index = 0; index < static_cast<guint>(count); ++index) {
            JSCValue* key = jsc_value_object_get_property_at_index(listed, index);
            keys.emplace_back(TextOf(key));
            g_object_unref(key);
        }
    }
    if (listed)
        g_object_unref(listed);
    return fits;
}

bool ScriptValues::HasValue(const CefV8Value& value, const CefString& key) {
    return jsc_value_object_has_property(value.Script, key.ToString().c_str());
}

CefRefPtr<CefV8Value> ScriptValues::GetValue(CefV8Value& value, const CefString& key) {
    JSCContext* context = jsc_value_get_context(value.Script);
    JSCValue* property = jsc_value_object_get_property(value.Script, key.ToString().c_str());
    const std::string exception = ScriptValues::TakeException(context);
    if (!exception.empty()) {
        value.Exception = exception;
        if (property)
            g_object_unref(property);
        return nullptr;
    }
    return Wrap(property);
}

bool ScriptValues::SetValue(CefV8Value& value, const CefString& key,
                            const CefRefPtr<CefV8Value>& property) {
    JSCContext* context = jsc_value_get_context(value.Script);
    JSCValue* made = ToScript(property, context);
    jsc_value_object_set_property(value.Script, key.ToString().c_str(), made);
    g_object_unref(made);
    value.Exception = ScriptValues::TakeException(context);
    return value.Exception.empty();
}

bool ScriptValues::DeleteValue(CefV8Value& value, const CefString& key) {
    JSCContext* context = jsc_value_get_context(value.Script);
    jsc_value_object_delete_property(value.Script, key.ToString().c_str());
    value.Exception = ScriptValues::TakeException(context);
    return value.Exception.empty();
}

int ScriptValues::GetArrayLength(const CefV8Value& value) {
    JSCValue* length = jsc_value_object_get_property(value.Script, "length");
    const int result = jsc_value_to_int32(length);
    g_object_unref(length);
    return result;
}

CefRefPtr<CefV8Value> ScriptValues::Call(CefV8Value& function, const CefRefPtr<CefV8Value>& object,
                                         const CefV8ValueList& arguments) {
    JSCContext* context = jsc_value_get_context(function.Script);
    std::vector<JSCValue*> values;
    if (object)
        values.push_back(ToScript(object, context));
    for (const CefRefPtr<CefV8Value>& argument : arguments)
        values.push_back(ToScript(argument, context));

    // A leftover exception of another call is not this call's
    jsc_context_clear_exception(context);
    JSCValue* result =
        object ? jsc_value_object_invoke_methodv(function.Script, "call",
                                                 static_cast<guint>(values.size()), values.data())
               : jsc_value_function_callv(function.Script, static_cast<guint>(values.size()),
                                          values.data());
    for (JSCValue* value : values)
        g_object_unref(value);

    const std::string exception = ScriptValues::TakeException(context);
    if (!exception.empty()) {
        function.Exception = exception;
        if (result)
            g_object_unref(result);
        return nullptr;
    }
    return Wrap(result);
}

CefRefPtr<CefV8Context> ScriptValues::MakeContext(CefRefPtr<CefBrowser> browser,
                                                  CefRefPtr<CefFrame> frame, JSCContext* context) {
    CefRefPtr<CefV8Context> made = ContextAccess::Create(std::move(browser), std::move(frame));
    made->Script = context;
    made->Global = Wrap(jsc_context_get_global_object(context));

    static const JSCClassVTable vtable = {&GetNativeProperty,
                                          &SetNativeProperty,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
    JSCClass* nativeClass = jsc_context_register_class(
        context, NATIVE_CLASS, nullptr, const_cast<JSCClassVTable*>(&vtable), &FreeNativeObject);
    Contexts()[context] =
        ContextEntry{made.get(), nativeClass, MakeHelper(context, METHOD_FACTORY_SOURCE),
                     MakeHelper(context, KEY_LISTER_SOURCE)};
    return made;
}

void ScriptValues::ReleaseContext(const CefRefPtr<CefV8Context>& context) {
    if (!context)
        return;
    if (context->Script) {
        const auto found = Contexts().find(context->Script);
        if (found != Contexts().end()) {
            for (JSCValue* helper : {found->second.MethodFactory, found->second.KeyLister}) {
                if (helper)
                    g_object_unref(helper);
            }
            Contexts().erase(found);
        }
        context->Script = nullptr;
    }
    ContextAccess::Release(context);
}

CefRefPtr<CefV8Context> ScriptValues::FindContext(JSCContext* context) {
    const auto found = Contexts().find(context);
    return found == Contexts().end() ? nullptr : found->second.Context;
}

JSCValue* ScriptValues::MakeNative(JSCContext* context, const std::string& name,
                                   CefRefPtr<CefV8Handler> handler) {
    const auto found = Contexts().find(context);
    if (found == Contexts().end() || !found->second.MethodFactory)
        return jsc_value_new_undefined(context);
    JSCValue* native = jsc_value_new_function_variadic(context, nullptr, G_CALLBACK(&CallNative),
                                                       new NativeFunction{name, std::move(handler)},
                                                       &FreeNativeFunction, JSC_TYPE_VALUE);
    JSCValue* method = jsc_value_function_call(found->second.MethodFactory, JSC_TYPE_VALUE, native,
                                               G_TYPE_STRING, name.c_str(), G_TYPE_NONE);
    g_object_unref(native);
    return method;
}

std::string ScriptValues::TakeException(JSCContext* context) {
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception)
        return std::string();
    const char* message = jsc_exception_get_message(exception);
    std::string text = message ? message : "Uncaught exception";
    jsc_context_clear_exception(context);
    return text;
}

} // namespace cef_detail
