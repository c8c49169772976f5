#pragma once

namespace Korvanesh {

class Visitable;

//! The base of visitors; a visitor that is not meant to be called keeps the throwing Visit
class Visitor {
public:
    virtual ~Visitor();

    //! Throws InvalidType
    virtual void Visit(Visitable* object);
};

//! A visitor that ignores what it visits
class EmptyVisitor : public Visitor {
public:
    void Visit(Visitable* object) override;
};

} // namespace Korvanesh
