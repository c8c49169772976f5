#pragma once
// The packet ids that one acknowledgement names, and the walk that matches them against a list
// of entries ascending by packet id
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace Korvanesh {

//! The packet ids that an acknowledgement field marks, or the one id of an acknowledgement-only
//! packet: bit b of the bytes stands for id First + b
struct MarkedIds {
    uint64_t First;
    const uint8_t* Bits;
    size_t Bytes;

    //! Past the last id the bits stand for
    [[nodiscard]] uint64_t End() const { return First + 8 * uint64_t{Bytes}; }

    //! The lowest marked id from id on, End() without one; it reads the bytes it passes
    [[nodiscard]] uint64_t NextFrom(uint64_t id) const {
        for (uint64_t bit = std::max(id, First) - First; bit < 8 * uint64_t{Bytes};
             bit = (bit / 8 + 1) * 8) {
            const unsigned rest = static_cast<unsigned>(Bits[bit / 8]) >> (bit % 8);
            if (rest != 0)
                return First + bit + static_cast<uint64_t>(std::countr_zero(rest));
        }
        return End();
    }

    //! The highest marked id not above id; 0 without one
    [[nodiscard]] uint64_t HighestUpTo(uint64_t id) const {
        if (id < First || Bytes == 0)
            return 0;
        const uint64_t last = (id - First) / 8;
        for (uint64_t byte = std::min(last, uint64_t{Bytes} - 1);; --byte) {
            unsigned bits = Bits[byte];
            if (byte == last)
                bits &= (2U << ((id - First) % 8)) - 1;
            if (bits != 0)
                return First + 8 * byte + static_cast<uint64_t>(std::bit_width(bits)) - 1;
            if (byte == 0)
                return 0;
        }
    }
};

//! Visits by index the entries, of a list ascending by packet id, whose ids are marked. An entry
//! that is visited, and one that a marked id passes over, costs a search at most, and marked ids
//! with no entry between them cost nothing: ids acknowledged before, however many, cost next to
//! nothing. visit may add entries with newer ids or empty the list. Adds the searches (of the
//! list's ascending ids, for the first entry not below an id) to searches.
template <class List, class IdOf, class Visit>
void ForEachMarkedEntry(const List& list, const MarkedIds& ids, IdOf idof, Visit visit,
                        uint64_t& searches) {
    size_t index = 0;
    for (uint64_t id = ids.NextFrom(ids.First); id < ids.End() && index < list.size();) {
        // An id past the last entry, or not past the next one, needs no search
        if (idof(list.back()) < id)
            return;
        if (idof(list[index]) < id) {
            ++searches;
            const auto from = list.begin() + static_cast<std::ptrdiff_t>(index);
            index = static_cast<size_t>(
                std::partition_point(from, list.end(),
                                     [&idof, id](const auto& entry) { return idof(entry) < id; }) -
                list.begin());
        }
        const uint64_t found = idof(list[index]);
        if (found != id) {
            id = ids.NextFrom(found);
            continue;
        }
        while (index < list.size() && idof(list[index]) == id)
            visit(index++);
        id = ids.NextFrom(id + 1);
    }
}

} // namespace Korvanesh
