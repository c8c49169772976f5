#pragma once
#include "Support/ScratchFolder.h"

#include <string>

namespace zovira::Test {

//! A scratch folder holding the six simulation data files where the game reads them, small and
//! complete until a test changes one:
//! - compounds atp, glucose (a cloud) and oxygen (environmental)
//! - the process "respiration": glucose 1 and oxygen 2 into atp 10
//! - the biome "reef" with oxygen and the chunks under the keys zeta and alpha
//! - the species "plain"; the name lists; the starting compounds atp 7 and glucose 3
class ParameterFiles : public ScratchFolder {
public:
    ParameterFiles();

    //! Replaces one of the six files ("Compounds.json", ...)
    void Set(const std::string& file, const std::string& content) const;
    void Drop(const std::string& file) const;
    //! Writes the game module "microbe_stage" as one source file holding the code, with no
    //! extra access
    void WriteModule(const std::string& source) const;

    //! Where the game reads the files, as the game names it
    static const std::string FOLDER;
};

} // namespace zovira::Test
