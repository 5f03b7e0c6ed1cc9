// The cruncher works on the data back to front, since the decruncher fills its
// output from the end: position j of the reversed data is output byte n-1-j,
// and a match "offset + 1 bytes behind" copies from j - (offset + 1).
// Fields are collected in decoding order; the bit stream is that order laid
// out from the end of the stream toward its start, each byte from its low bit.
#include "tools/pp20_cruncher.h"

#include <algorithm>

namespace tamzel::pp20 {
namespace {

constexpr size_t maxLength = (size_t(1) << 24) - 1;
constexpr int hashBits = 16;
constexpr int chainSteps = 256;

class BitWriter {
public:
    // n bits of value, most significant first, as the decruncher assembles them.
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back(uint8_t((value >> i) & 1));
    }
    const std::vector<uint8_t>& bits() const { return bits_; }

private:
    std::vector<uint8_t> bits_;
};

struct Match {
    size_t length = 0;
    size_t distance = 0; // offset + 1
};

// Counts added while each is at its largest value: 2-bit counts for literal
// runs, 3-bit counts for the longest match class.
void putCounts(BitWriter& out, size_t extra, int width)
{
    const size_t full = (size_t(1) << width) - 1;
    while (extra >= full) {
        out.put(uint32_t(full), width);
        extra -= full;
    }
    out.put(uint32_t(extra), width);
}

class Cruncher {
public:
    Cruncher(std::span<const uint8_t> data, const OffsetWidths& widths) : widths_(widths)
    {
        reversed_.assign(data.rbegin(), data.rend());
        head_.assign(size_t(1) << hashBits, -1);
        prev_.assign(reversed_.size(), -1);
    }

    std::vector<uint8_t> bits()
    {
        std::vector<uint8_t> literals;
        size_t j = 0;
        while (j < reversed_.size()) {
            const Match m = longestMatch(j);
            if (m.length < 2) {
                literals.push_back(reversed_[j]);
                insert(j++);
                continue;
            }
            if (literals.empty())
                out_.put(1, 1);
            else
                putLiterals(literals);
            putMatch(m);
            for (size_t k = 0; k < m.length; ++k)
                insert(j++);
        }
        // The decruncher reads the next token's flag before it sees that the
        // output is full, so a stream that ends on a match carries the flag
        // of one more match.
        if (!literals.empty())
            putLiterals(literals);
        else
            out_.put(1, 1);
        return out_.bits();
    }

private:
    // How far back a match of this length can reach: its class's width, and
    // for the longest class also the 7-bit short form.
    size_t maxDistance(size_t length) const
    {
        const size_t cls = std::min<size_t>(length, 5) - 2;
        const size_t reach = size_t(1) << widths_[cls];
        return cls == 3 ? std::max<size_t>(reach, 128) : reach;
    }

    uint32_t hashAt(size_t j) const
    {
        const uint32_t v = uint32_t(reversed_[j]) << 8 | reversed_[j + 1];
        return (v * 2654435761u) >> (32 - hashBits);
    }

    void insert(size_t j)
    {
        if (j + 1 >= reversed_.size())
            return;
        const uint32_t h = hashAt(j);
        prev_[j] = head_[h];
        head_[h] = int64_t(j);
    }

    Match longestMatch(size_t j) const
    {
        Match best;
        if (j + 1 >= reversed_.size())
            return best;
        size_t limit = 0;
        for (size_t length = 2; length <= 5; ++length)
            limit = std::max(limit, maxDistance(length));
        int64_t candidate = head_[hashAt(j)];
        for (int step = 0; candidate >= 0 && step < chainSteps; ++step) {
            const size_t from = size_t(candidate);
            const size_t distance = j - from;
            if (distance > limit)
                break;
            size_t length = 0;
            while (j + length < reversed_.size() && reversed_[from + length] == reversed_[j + length])
                ++length;
            // Too far for its class: a shorter class may still reach.
            while (length >= 2 && distance > maxDistance(length))
                length = std::min<size_t>(length, 5) - 1;
            if (length >= 2 && length > best.length)
                best = {length, distance};
            candidate = prev_[from];
        }
        return best;
    }

    void putLiterals(std::vector<uint8_t>& literals)
    {
        out_.put(0, 1);
        putCounts(out_, literals.size() - 1, 2);
        for (uint8_t b : literals)
            out_.put(b, 8);
        literals.clear();
    }

    void putMatch(const Match& m)
    {
        const uint32_t offset = uint32_t(m.distance - 1);
        if (m.length < 5) {
            const size_t cls = m.length - 2;
            out_.put(uint32_t(cls), 2);
            out_.put(offset, widths_[cls]);
            return;
        }
        out_.put(3, 2);
        if (offset < 128) {
            out_.put(0, 1);
            out_.put(offset, 7);
        } else {
            out_.put(1, 1);
            out_.put(offset, widths_[3]);
        }
        putCounts(out_, m.length - 5, 3);
    }

    OffsetWidths widths_;
    std::vector<uint8_t> reversed_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
    BitWriter out_;
};

} // namespace

std::optional<std::vector<uint8_t>> crunch(std::span<const uint8_t> data, const OffsetWidths& widths)
{
    if (data.empty() || data.size() > maxLength)
        return std::nullopt;
    if (std::find(knownWidths.begin(), knownWidths.end(), widths) == knownWidths.end())
        return std::nullopt;

    const std::vector<uint8_t> bits = Cruncher(data, widths).bits();
    // Bits to skip pad the stream to whole 32-bit words; they are read first,
    // so they sit in the low bits of the stream's last byte.
    const size_t skip = (32 - bits.size() % 32) % 32;
    const size_t streamBytes = (bits.size() + skip) / 8;

    std::vector<uint8_t> file{'P', 'P', '2', '0', widths[0], widths[1], widths[2], widths[3]};
    const size_t streamStart = file.size();
    file.resize(streamStart + streamBytes, 0);
    for (size_t k = 0; k < bits.size(); ++k) {
        const size_t at = k + skip; // position in reading order
        uint8_t& byte = file[streamStart + streamBytes - 1 - at / 8];
        byte = uint8_t(byte | bits[k] << (at % 8));
    }
    const size_t n = data.size();
    file.push_back(uint8_t(n >> 16));
    file.push_back(uint8_t(n >> 8));
    file.push_back(uint8_t(n));
    file.push_back(uint8_t(skip));
    return file;
}

} // namespace tamzel::pp20
