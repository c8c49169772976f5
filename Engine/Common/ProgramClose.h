#pragma once
// What the code below the application asks of it

namespace Korvanesh {

//! The program's application as the areas below it see it: what asks the program to close. The
//! application is one, and registers itself as one (Services); the areas below it look it up
//! there instead of naming the application.
class ProgramClose {
public:
    //! Asks the main loop to close; callable from any thread
    virtual void MarkAsClosing() = 0;

protected:
    ProgramClose() = default;
    ~ProgramClose() = default;
    ProgramClose(const ProgramClose&) = default;
    ProgramClose& operator=(const ProgramClose&) = default;
};

} // namespace Korvanesh
