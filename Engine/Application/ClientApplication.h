#pragma once
#include "Application/Application.h"

namespace Korvanesh {

//! A game client with windows; the program still supplies its network interface
class ClientApplication : public KorvaneshApplication {
public:
    //! Borrows the engine
    explicit ClientApplication(Engine* engine);
    //! Creates and owns an engine
    ClientApplication();

    NETWORKED_TYPE GetProgramNetType() const override;
};

} // namespace Korvanesh
