#pragma once
// A delegate slot that calls a native function
#include "Events/Delegate.h"

#include <functional>

namespace Korvanesh {

//! Lets native code listen to a Delegate with a plain function
class LambdaDelegateSlot : public BaseDelegateSlot {
public:
    using Callback = std::function<void(const boost::intrusive_ptr<NamedVars>& values)>;

    explicit LambdaDelegateSlot(Callback callback) : Function(std::move(callback)) {}

    //! Calls the function with the delegate's values
    //! \exception std::bad_function_call when the function is empty
    void OnCalled(const boost::intrusive_ptr<NamedVars>& values) override { Function(values); }

private:
    Callback Function;
};

} // namespace Korvanesh
