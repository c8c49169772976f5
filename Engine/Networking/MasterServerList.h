#pragma once
// The text forms of the master-server list: the fetched list and its addresses
#include <cstdint>
#include <string>
#include <vector>

namespace Korvanesh {

//! Whether the text is a master-server address: a host name (ASCII letters, digits, '-' and
//! '.'; a dotted IPv4 address is one), one colon and a decimal port from 1 to 65535
bool IsValidMasterServerAddress(const std::string& address);

//! Splits a valid master-server address at its colon
void SplitMasterServerAddress(const std::string& address, std::string& host, uint16_t& port);

//! The addresses of a fetched list: one per line, split at line feeds (not inside double quotes
//! or after a backslash), in order. Blank lines are skipped and a trailing carriage return is
//! trimmed; every other line that is no valid address is dropped with a warning that gives its
//! line number.
std::vector<std::string> ReadMasterServerListText(const std::string& body);

//! Keeps the valid addresses in order and drops each other one with a warning naming where it
//! stood ("entry 3 of <source>", counted from 1)
std::vector<std::string> KeepValidMasterServerAddresses(const std::vector<std::string>& addresses,
                                                        const std::string& source);

} // namespace Korvanesh
