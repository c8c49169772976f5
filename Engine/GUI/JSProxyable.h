#pragma once
#include "Common/ReferenceCounted.h"

namespace Korvanesh::GUI {

//! An object that the browser GUI can hand to pages by its number
class JSProxyable : public ReferenceCounted {
public:
    //! The number pages know the object by, unique in the process
    int GetID() const { return ID; }

protected:
    //! Draws the ID; the process must have an IDFactory (the program ends otherwise)
    JSProxyable();
    //! Takes the ID that the proxied object drew from the process's IDFactory
    explicit JSProxyable(int id) : ID(id) {}
    ~JSProxyable() override = default;

private:
    const int ID;
};

} // namespace Korvanesh::GUI
