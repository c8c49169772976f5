#pragma once
#include "Common/DataStoring/NamedVars.h"
#include "Common/ReferenceCounted.h"
#include "Common/ThreadSafe.h"

#include <boost/intrusive_ptr.hpp>

#include <vector>

namespace Korvanesh {

//! One callback of a Delegate
class BaseDelegateSlot : public ReferenceCounted {
public:
    //! Gets the values of the call, which may be empty
    virtual void OnCalled(const boost::intrusive_ptr<NamedVars>& values) = 0;

protected:
    BaseDelegateSlot() = default;
};

//! A list of callbacks that are all called, in the order they were added, with one collection of
//! values. Slots stay attached for the life of the delegate.
//!
//! A delegate is either owned directly (as a member of a native object) or through references.
//! Scripts only borrow it: destroying a delegate that anyone else still references ends the
//! process, as that reference would dangle.
//!
//! Registering and calling hold the delegate's lock for their whole length. A slot may register
//! slots or call the delegate again on its own thread; a slot it adds runs from the next call on.
class Delegate : public ThreadSafeRecursive, public ReferenceCounted {
public:
    Delegate() = default;
    ~Delegate() override;

    //! Appends the slot, keeping a reference to it; a null slot is ignored
    void Register(const boost::intrusive_ptr<BaseDelegateSlot>& slot);

    //! Calls every slot with the caller's values
    void Call(const boost::intrusive_ptr<NamedVars>& values) const;
    //! Calls every slot with the values, taking over the caller's reference on them (null values
    //! are passed on as an empty pointer). The reference is released when the call is over.
    void Call(NamedVars* values) const;

private:
    std::vector<boost::intrusive_ptr<BaseDelegateSlot>> Slots;
};

} // namespace Korvanesh
