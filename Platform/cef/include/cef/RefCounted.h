#pragma once
#include <atomic>
#include <cstddef>
#include <utility>

//! The base of every object that the browser library and its users share. The count starts at 0;
//! the first CefRefPtr takes the first reference and the last Release deletes the object.
//! Interfaces derive from it virtually, so that an object implementing several of them has one
//! count. An object that keeps a count of its own overrides all four operations with it.
class CefBaseRefCounted {
public:
    CefBaseRefCounted() = default;
    CefBaseRefCounted(const CefBaseRefCounted&) = delete;
    CefBaseRefCounted& operator=(const CefBaseRefCounted&) = delete;

    virtual void AddRef() const { Count.fetch_add(1, std::memory_order_relaxed); }
    //! \returns true when this released the last reference and deleted the object
    virtual bool Release() const {
        if (Count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return true;
        }
        return false;
    }
    virtual bool HasOneRef() const { return Count.load(std::memory_order_acquire) == 1; }
    virtual bool HasAtLeastOneRef() const { return Count.load(std::memory_order_acquire) >= 1; }

protected:
    virtual ~CefBaseRefCounted() = default;

private:
    mutable std::atomic<int> Count{0};
};

//! A counted reference to a library object; empty or holding one reference
template <class T>
class CefRefPtr {
public:
    CefRefPtr() = default;
    CefRefPtr(std::nullptr_t) {}
    CefRefPtr(T* object) : Object(object) {
        if (Object)
            Object->AddRef();
    }
    CefRefPtr(const CefRefPtr& other) : CefRefPtr(other.Object) {}
    CefRefPtr(CefRefPtr&& other) noexcept : Object(std::exchange(other.Object, nullptr)) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& other) : CefRefPtr(other.get()) {}

    ~CefRefPtr() {
        if (Object)
            Object->Release();
    }

    CefRefPtr& operator=(CefRefPtr other) noexcept {
        std::swap(Object, other.Object);
        return *this;
    }

    T* get() const { return Object; }
    T* operator->() const { return Object; }
    T& operator*() const { return *Object; }
    explicit operator bool() const { return Object != nullptr; }

    friend bool operator==(const CefRefPtr& first, const CefRefPtr& second) {
        return first.Object == second.Object;
    }
    friend bool operator==(const CefRefPtr& first, std::nullptr_t) { return !first.Object; }

private:
    T* Object = nullptr;
};
