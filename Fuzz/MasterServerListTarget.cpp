// A master-server list as a list server hands it out. Every address kept is a valid host:port
// address, no more are kept than the bound, and the list file written from them reads back as
// the same addresses. Run with
// -close_fd_mask=2 to keep the campaign quiet.
#include "Common/DataStoring/DataBlock.h"
#include "Common/DataStoring/NamedVars.h"
#include "Networking/MasterServerList.h"
#include "ObjectFiles/ObjectFileProcessor.h"

#include "FuzzSupport.h"

#include <memory>
#include <string>
#include <vector>

using namespace Korvanesh;
using namespace Korvanesh::Fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> addresses = ReadMasterServerListText(body);
    Expect(addresses.size() <= MAX_MASTER_SERVERS, "no more addresses are kept than the bound");

    std::vector<VariableBlock*> values;
    for (const auto& address : addresses) {
        Expect(IsValidMasterServerAddress(address), "every kept line is a valid address");
        Expect(body.find(address) != std::string::npos, "every kept line stands in the body");
        values.push_back(new VariableBlock(new DataBlock<std::string>(address)));
    }
    if (addresses.empty())
        return 0;

    NamedVars variables;
    variables.Add(std::make_shared<NamedVariableList>("MasterServers", values));
    ObjectFile file(variables);
    std::string text;
    Expect(ObjectFileProcessor::SerializeObjectFile(file, text), "the list file is written");

    QuietReporter reporter;
    const auto read = ObjectFileProcessor::ProcessObjectFileFromString(
        text, "MasterServers.txt", &reporter, OBJECTFILE_READ_DATA_ONLY);
    Expect(read != nullptr, "the list file reads back");
    const NamedVariableList* stored = read->GetVariables()->GetValueDirectRaw("MasterServers");
    Expect(stored && stored->GetVariableCount() == addresses.size(),
           "the list file holds every address");
    for (size_t i = 0; i < addresses.size(); ++i) {
        Expect(stored->GetValueDirect(i)->ConvertToString() == addresses[i],
               "the list file gives every address back unchanged");
    }
    return 0;
}
