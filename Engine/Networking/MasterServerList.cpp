/*
 * Checks and splits host:port addresses, and reduces a list of them, given as text or as separate
 * entries, to the few that are kept. Both list functions feed one ListReading through Take until
 * it answers false or the list ends, then call Finish once. The reading remembers only the first
 * bad entry and a count, so a long bad list costs one warning about dropped entries.
 */
#include "Networking/MasterServerList.h"

#include "Common/Iterators/StringIterator.h"
#include "Common/Logger.h"
#include "Common/OutsideText.h"

#include <algorithm>

namespace Korvanesh {
namespace {

bool IsHostCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '.';
}

//! One to five decimal digits with a value from 1 to 65535
bool ReadPort(const std::string& text, uint16_t& port) {
    // The length limit comes before the arithmetic: five digits give at most 99999, so value
    // cannot overflow. Leading zeros count, so 00080 reads as 80 while 000080 is refused.
    if (text.empty() || text.size() > 5)
        return false;
    uint32_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(character - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

//! Keeps the valid addresses of a list within the bounds, and says in one line what it dropped
class ListReading {
public:
    //! False, taking nothing, once the bounds are reached: the rest of the list is not used
    bool Take(std::string entry, const std::string& where) {
        // Tested before the entry is counted, so eight valid addresses alone pass without this
        // warning; a ninth entry, valid or not, brings it and ends the list.
        if (Read >= MAX_MASTER_SERVER_LIST_ENTRIES || Kept.size() >= MAX_MASTER_SERVERS) {
            Logger::Log().Warning("NetworkHandler: master server list holds more than " +
                                  std::to_string(MAX_MASTER_SERVERS) + " addresses or " +
                                  std::to_string(MAX_MASTER_SERVER_LIST_ENTRIES) +
                                  " entries, not used from " + where + " on");
            return false;
        }
        ++Read;
        if (IsValidMasterServerAddress(entry)) {
            Kept.push_back(std::move(entry));
        } else if (Dropped++ == 0) {
            FirstDroppedWhere = where;
            FirstDropped = std::move(entry);
        }
        return true;
    }

    std::vector<std::string> Finish() {
        if (Dropped > 0) {
            std::string line =
                "NetworkHandler: master server list " + FirstDroppedWhere +
                " is not a host:port address, dropped: " + OutsideTextForLog(FirstDropped);
            if (Dropped > 1)
                line += " (" + std::to_string(Dropped) + " entries dropped in all)";
            Logger::Log().Warning(line);
        }
        return std::move(Kept);
    }

private:
    std::vector<std::string> Kept;
    size_t Read = 0;
    size_t Dropped = 0;
    std::string FirstDroppedWhere;
    std::string FirstDropped;
};

} // namespace

bool IsValidMasterServerAddress(const std::string& address) {
    const size_t colon = address.find(':');
    // The first colon ends the host. A second one falls into the port text and is refused there:
    // a:1:2 gives the port text 1:2.
    if (colon == 0 || colon == std::string::npos)
        return false;
    if (!std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(colon),
                     IsHostCharacter))
        return false;
    uint16_t port = 0;
    return ReadPort(address.substr(colon + 1), port);
}

void SplitMasterServerAddress(const std::string& address, std::string& host, uint16_t& port) {
    const size_t colon = address.find(':');
    // Without a colon the whole text becomes the host. The port then stays 0, as it does when
    // ReadPort refuses the text after the colon.
    host = address.substr(0, colon);
    port = 0;
    if (colon != std::string::npos)
        ReadPort(address.substr(colon + 1), port);
}

std::vector<std::string> ReadMasterServerListText(const std::string& body) {
    ListReading reading;
    StringIterator scanner(&body);

    // Lines are found in the body in order, which gives each its line number
    size_t searchfrom = 0;
    size_t linenumber = 1;
    size_t counteduntil = 0;

    while (!scanner.IsAtEnd()) {
        const size_t before = scanner.CurrentPosition();
        auto line = scanner.ReadUntilCharacterOrRest('\n');
        if (!line || line->empty()) {
            // An empty result that did not move the scanner would repeat forever, so the scanner
            // is pushed on; when that fails too, the loop ends.
            if (scanner.CurrentPosition() == before && !scanner.MoveToNext())
                break;
            continue;
        }

        const size_t start = body.find(*line, searchfrom);
        searchfrom = start + line->size();
        // Counts only the line feeds since the previous line's start, so no stretch of the body is
        // counted twice. With a:1, a blank line and b:2, the last starts at offset 5 after two
        // line feeds and gets number 3.
        linenumber += static_cast<size_t>(
            std::count(body.begin() + static_cast<std::ptrdiff_t>(counteduntil),
                       body.begin() + static_cast<std::ptrdiff_t>(start), '\n'));
        counteduntil = start;

        if (line->back() == '\r')
            line->pop_back();
        // A line of only a carriage return is empty by now. Skipped before Take, it uses up none
        // of the entry limit.
        if (line->empty())
            continue;
        if (!reading.Take(std::move(*line), "line " + std::to_string(linenumber)))
            break;
    }
    return reading.Finish();
}

std::vector<std::string> KeepValidMasterServerAddresses(const std::vector<std::string>& addresses,
                                                        const std::string& source) {
    ListReading reading;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (!reading.Take(addresses[i], "entry " + std::to_string(i + 1) + " of " + source))
            break;
    }
    return reading.Finish();
}

} // namespace Korvanesh
