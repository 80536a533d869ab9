#include "ImageReferences.h"

#include "ImageCandidateCutter.h"
#include "Text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

namespace zelmora {
namespace {

// The found URLs, joined by line breaks, trimmed and split into lines again: a candidate that ran
// across a line break gives one entry per line.
std::vector<std::string_view> EntriesOf(std::string_view found)
{
    const std::string_view text = Trim(found);
    std::vector<std::string_view> entries;
    if (text.empty())
        return entries;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        entries.push_back(text.substr(lineStart, i - lineStart));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    entries.push_back(text.substr(lineStart));
    return entries;
}

// The entries without later copies of an earlier one. The index holds positions of kept entries
// in an open-addressing table at most half full; the entries themselves are not copied.
std::vector<std::string_view> FirstOfEach(const std::vector<std::string_view>& entries)
{
    constexpr std::uint32_t Empty = UINT32_MAX;
    std::size_t slotCount = 16;
    while (slotCount < entries.size() * 2)
        slotCount *= 2;
    std::vector<std::uint32_t> slots(slotCount, Empty);
    const std::hash<std::string_view> hash;
    std::vector<std::string_view> unique;
    unique.reserve(entries.size());
    for (const std::string_view entry : entries) {
        std::size_t slot = hash(entry) & (slotCount - 1);
        while (slots[slot] != Empty && unique[slots[slot]] != entry)
            slot = (slot + 1) & (slotCount - 1);
        if (slots[slot] != Empty)
            continue;
        slots[slot] = static_cast<std::uint32_t>(unique.size());
        unique.push_back(entry);
    }
    return unique;
}

// Eight characters as one number, the first in the lowest byte.
std::uint64_t LoadEight(const char* at) noexcept
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Lower-cases the ASCII capitals among eight characters at once.
constexpr std::uint64_t FoldEight(std::uint64_t word) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highBits = ones * 0x80;
    // With the top bit cleared, adding to a byte never carries into the next one.
    const std::uint64_t low = word & ~highBits;
    const std::uint64_t atLeastA = low + ones * (0x80 - 'A');
    const std::uint64_t aboveZ = low + ones * (0x80 - 'Z' - 1);
    const std::uint64_t capitals = atLeastA & ~aboveZ & ~word & highBits;
    return word | (capitals >> 2);
}

} // namespace

bool FoldedLess(std::string_view a, std::string_view b) noexcept
{
    static_assert(std::endian::native == std::endian::little);
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        const std::uint64_t x = FoldEight(LoadEight(a.data() + i));
        const std::uint64_t y = FoldEight(LoadEight(b.data() + i));
        if (x != y) {
            const int shift = std::countr_zero(x ^ y) & ~7;
            return ((x >> shift) & 0xFF) < ((y >> shift) & 0xFF);
        }
    }
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::vector<std::string> FindImageReferences(std::string_view text, std::string_view pageUrl,
                                             std::string_view imageExtensions,
                                             const std::atomic<bool>& stop)
{
    if (text.empty())
        return {};
    ImageCandidateCutter search(text, pageUrl, SplitExtensionList(imageExtensions));
    for (std::size_t k = 0; k < search.ExtensionCount() && !stop; ++k)
        search.SearchFor(k, stop);
    const std::string found = search.TakeFound();
    std::vector<std::string_view> entries = FirstOfEach(EntriesOf(found));
    std::stable_sort(entries.begin(), entries.end(), FoldedLess);
    return {entries.begin(), entries.end()};
}

} // namespace zelmora
