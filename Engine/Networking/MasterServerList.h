#pragma once
// The text forms of the master-server list: the fetched list and its addresses
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvanesh {

//! A fetched list larger than this is not used
constexpr size_t MAX_MASTER_SERVER_LIST_BYTES = 65536;
//! Of a list, at most this many entries (lines of a fetched list) are read, and at most
//! MAX_MASTER_SERVERS addresses kept; the rest is not used
constexpr size_t MAX_MASTER_SERVER_LIST_ENTRIES = 1024;
constexpr size_t MAX_MASTER_SERVERS = 8;
//! Listed master servers that are contacted at once; the others wait for their turn
constexpr size_t MAX_MASTER_SERVER_CONTACTS = 4;

//! Whether the text is a master-server address: a host name (ASCII letters, digits, '-' and
//! '.'; a dotted IPv4 address is one), one colon and a decimal port from 1 to 65535
bool IsValidMasterServerAddress(const std::string& address);

//! Splits a valid master-server address at its colon
void SplitMasterServerAddress(const std::string& address, std::string& host, uint16_t& port);

//! The addresses of a fetched list: one per line, split at line feeds (not inside double quotes
//! or after a backslash), in order, within the bounds above. Blank lines are skipped and a
//! trailing carriage return is trimmed; the other lines that are no valid address are dropped
//! with one warning that counts them and gives the first one's line number.
std::vector<std::string> ReadMasterServerListText(const std::string& body);

//! Keeps the valid addresses in order, within the bounds above, and drops the others with one
//! warning that counts them and says where the first one stood ("entry 3 of <source>", counted
//! from 1)
std::vector<std::string> KeepValidMasterServerAddresses(const std::vector<std::string>& addresses,
                                                        const std::string& source);

} // namespace Korvanesh
