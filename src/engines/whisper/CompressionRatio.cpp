#include "engines/whisper/CompressionRatio.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <queue>
#include <vector>

namespace whisper {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kWindow = 32768;
constexpr int kMaxChain = 128;
constexpr int kNiceLength = 128;
constexpr int kLazyLimit = 16;

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Symbol
{
    int length = 0;   // 0 for a literal
    int distance = 0;
    uint8_t literal = 0;
};

int lengthCode(int length)
{
    int code = 0;
    while (code + 1 < int(kLengthBase.size()) && kLengthBase[size_t(code + 1)] <= length)
        ++code;
    return code;
}

int distanceCode(int distance)
{
    int code = 0;
    while (code + 1 < int(kDistanceBase.size()) && kDistanceBase[size_t(code + 1)] <= distance)
        ++code;
    return code;
}

/// LZ77 with hash chains over 3-byte prefixes and one step of lazy evaluation.
class Matcher
{
public:
    explicit Matcher(std::string_view data)
        : m_data(data)
        , m_head(1 << 15, -1)
        , m_previous(data.size(), -1)
    {
    }

    std::vector<Symbol> parse()
    {
        std::vector<Symbol> symbols;
        const int n = int(m_data.size());
        int i = 0;
        while (i < n) {
            auto [length, distance] = longestMatch(i);
            insert(i);
            if (length >= kMinMatch && length < kLazyLimit && i + 1 < n) {
                auto [nextLength, nextDistance] = longestMatch(i + 1);
                if (nextLength > length) {
                    symbols.push_back({0, 0, uint8_t(m_data[size_t(i)])});
                    ++i;
                    insert(i);
                    length = nextLength;
                    distance = nextDistance;
                }
            }
            if (length >= kMinMatch) {
                symbols.push_back({length, distance, 0});
                for (int k = 1; k < length; ++k)
                    insert(i + k);
                i += length;
            } else {
                symbols.push_back({0, 0, uint8_t(m_data[size_t(i)])});
                ++i;
            }
        }
        return symbols;
    }

private:
    int hashAt(int i) const
    {
        const auto b = [&](int k) { return uint32_t(uint8_t(m_data[size_t(i + k)])); };
        return int(((b(0) << 10) ^ (b(1) << 5) ^ b(2)) & 0x7fffu);
    }

    void insert(int i)
    {
        if (i + kMinMatch > int(m_data.size()) || m_previous[size_t(i)] != -1 || m_inserted > i)
            return;
        const int h = hashAt(i);
        m_previous[size_t(i)] = m_head[size_t(h)];
        m_head[size_t(h)] = i;
        m_inserted = i + 1;
    }

    std::pair<int, int> longestMatch(int i) const
    {
        const int n = int(m_data.size());
        if (i + kMinMatch > n)
            return {0, 0};
        int best = 0, bestDistance = 0, chain = 0;
        for (int candidate = m_head[size_t(hashAt(i))]; candidate >= 0 && chain < kMaxChain;
             candidate = m_previous[size_t(candidate)], ++chain) {
            if (candidate >= i || i - candidate > kWindow)
                break;
            int length = 0;
            const int limit = std::min(kMaxMatch, n - i);
            while (length < limit && m_data[size_t(candidate + length)] == m_data[size_t(i + length)])
                ++length;
            if (length > best) {
                best = length;
                bestDistance = i - candidate;
                if (length >= kNiceLength)
                    break;
            }
        }
        return {best, bestDistance};
    }

    std::string_view m_data;
    std::vector<int> m_head;
    std::vector<int> m_previous;
    int m_inserted = 0;
};

/// Huffman code lengths for the frequencies, no longer than `limit` bits.
std::vector<int> codeLengths(std::vector<uint64_t> frequencies, int limit)
{
    const size_t n = frequencies.size();
    std::vector<int> lengths(n, 0);
    std::vector<size_t> used;
    for (size_t i = 0; i < n; ++i) {
        if (frequencies[i])
            used.push_back(i);
    }
    if (used.size() <= 1) {
        for (size_t i : used)
            lengths[i] = 1;
        return lengths;
    }
    for (;;) {
        struct Node
        {
            uint64_t weight;
            int index;
        };
        std::vector<int> parent(2 * n, -1);
        auto heavier = [](const Node& a, const Node& b) { return a.weight > b.weight; };
        std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
        for (size_t i : used)
            queue.push({frequencies[i], int(i)});
        int next = int(n);
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[size_t(a.index)] = next;
            parent[size_t(b.index)] = next;
            queue.push({a.weight + b.weight, next++});
        }
        int longest = 0;
        for (size_t i : used) {
            int depth = 0;
            for (int p = parent[i]; p != -1; p = parent[size_t(p)])
                ++depth;
            lengths[i] = depth;
            longest = std::max(longest, depth);
        }
        if (longest <= limit)
            return lengths;
        for (size_t i : used) // flatten the distribution and try again
            frequencies[i] = (frequencies[i] + 1) / 2;
    }
}

uint64_t dynamicBlockBits(const std::vector<uint64_t>& literalFrequencies,
                          const std::vector<uint64_t>& distanceFrequencies, uint64_t extraBits)
{
    const std::vector<int> literalLengths = codeLengths(literalFrequencies, 15);
    const std::vector<int> distanceLengths = codeLengths(distanceFrequencies, 15);
    int hlit = 286;
    while (hlit > 257 && literalLengths[size_t(hlit - 1)] == 0)
        --hlit;
    int hdist = 30;
    while (hdist > 1 && distanceLengths[size_t(hdist - 1)] == 0)
        --hdist;

    std::vector<int> sequence(literalLengths.begin(), literalLengths.begin() + hlit);
    sequence.insert(sequence.end(), distanceLengths.begin(), distanceLengths.begin() + hdist);

    // Run-length code the lengths with symbols 16 (repeat previous 3-6), 17 (zeros 3-10), 18 (zeros 11-138).
    std::vector<uint64_t> codeFrequencies(19, 0);
    uint64_t runExtraBits = 0;
    for (size_t i = 0; i < sequence.size();) {
        const int value = sequence[i];
        size_t run = 1;
        while (i + run < sequence.size() && sequence[i + run] == value)
            ++run;
        size_t left = run;
        if (value == 0) {
            while (left >= 11) { const size_t take = std::min<size_t>(left, 138); ++codeFrequencies[18]; runExtraBits += 7; left -= take; }
            if (left >= 3) { ++codeFrequencies[17]; runExtraBits += 3; left = 0; }
            codeFrequencies[0] += left;
        } else {
            ++codeFrequencies[size_t(value)];
            --left;
            while (left >= 3) { const size_t take = std::min<size_t>(left, 6); ++codeFrequencies[16]; runExtraBits += 2; left -= take; }
            codeFrequencies[size_t(value)] += left;
        }
        i += run;
    }
    const std::vector<int> codeCodeLengths = codeLengths(codeFrequencies, 7);
    int hclen = 19;
    while (hclen > 4 && codeCodeLengths[size_t(kCodeLengthOrder[size_t(hclen - 1)])] == 0)
        --hclen;

    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen) + runExtraBits;
    for (size_t s = 0; s < 19; ++s)
        bits += codeFrequencies[s] * uint64_t(codeCodeLengths[s]);
    for (size_t s = 0; s < literalFrequencies.size(); ++s)
        bits += literalFrequencies[s] * uint64_t(literalLengths[s]);
    for (size_t s = 0; s < distanceFrequencies.size(); ++s)
        bits += distanceFrequencies[s] * uint64_t(distanceLengths[s]);
    return bits + extraBits;
}

int fixedLiteralBits(int symbol)
{
    if (symbol < 144)
        return 8;
    if (symbol < 256)
        return 9;
    if (symbol < 280)
        return 7;
    return 8;
}

} // namespace

size_t zlibCompressedSize(std::string_view data)
{
    const std::vector<Symbol> symbols = Matcher(data).parse();
    std::vector<uint64_t> literalFrequencies(286, 0);
    std::vector<uint64_t> distanceFrequencies(30, 0);
    uint64_t extraBits = 0;
    uint64_t fixedBits = 3;
    for (const Symbol& s : symbols) {
        if (s.length == 0) {
            ++literalFrequencies[s.literal];
            fixedBits += uint64_t(fixedLiteralBits(s.literal));
            continue;
        }
        const int lc = lengthCode(s.length);
        const int dc = distanceCode(s.distance);
        ++literalFrequencies[size_t(257 + lc)];
        ++distanceFrequencies[size_t(dc)];
        const uint64_t extra = uint64_t(kLengthExtra[size_t(lc)] + kDistanceExtra[size_t(dc)]);
        extraBits += extra;
        fixedBits += uint64_t(fixedLiteralBits(257 + lc)) + 5 + extra;
    }
    ++literalFrequencies[256]; // end of block
    fixedBits += 7;

    const uint64_t dynamicBits = dynamicBlockBits(literalFrequencies, distanceFrequencies, extraBits);
    const uint64_t storedBits = 3 + 8 * (4 + uint64_t(data.size())) + 8; // header, LEN/NLEN, data, alignment
    const uint64_t bits = std::min({fixedBits, dynamicBits, storedBits});
    return size_t((bits + 7) / 8) + 2 + 4; // zlib header and Adler-32 checksum
}

float compressionRatio(std::string_view text)
{
    if (text.empty())
        return 0.0f;
    return float(double(text.size()) / double(zlibCompressedSize(text)));
}

} // namespace whisper
