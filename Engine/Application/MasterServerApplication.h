#pragma once
#include "Application/Application.h"

namespace Korvanesh {

//! A headless master server that lists game servers: always without graphics; the program still
//! supplies its network interface
class MasterServerApplication : public KorvaneshApplication {
public:
    MasterServerApplication();

    //! Turns graphics off, then reads the engine's command line
    [[nodiscard]] bool PassCommandLine(int argc, char* const* argv) override;
    NETWORKED_TYPE GetProgramNetType() const override;
};

} // namespace Korvanesh
