#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zelmora {

// Strings in the order they were appended, with constant-time membership (exact comparison).
// Append keeps each string at most once; AppendAlways lists it again. The characters live in
// large blocks that never move, the order in an array of views into them and membership in an
// open-addressing table of the indices of first occurrences, so an entry costs little beyond its
// own bytes, and a repeat shares those of the first occurrence. Not thread-safe: CrawlState guards
// it.
class OrderedStringSet
{
public:
    OrderedStringSet();
    ~OrderedStringSet();
    OrderedStringSet(const OrderedStringSet&) = delete;
    OrderedStringSet& operator=(const OrderedStringSet&) = delete;

    // Appends text unless an equal string is present; true when it was appended.
    bool Append(std::string_view text);
    // Appends text even when an equal string is present; membership keeps pointing at the first.
    void AppendAlways(std::string_view text);
    bool Contains(std::string_view text) const;
    std::size_t Count() const noexcept { return m_entries.size(); }
    // Valid until the next Clear.
    std::string_view At(std::size_t index) const { return m_entries.at(index); }
    void Clear();

    // Bytes held beyond the strings' own characters (order, index, unused block space).
    std::size_t OverheadBytes() const noexcept;

private:
    std::size_t PrepareSlot(std::string_view text);
    std::string_view Store(std::string_view text);
    std::size_t FindSlot(std::string_view text, std::uint64_t hash) const;
    void GrowIndex();

    static constexpr std::uint32_t EmptySlot = UINT32_MAX;

    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockUsed = 0;
    std::size_t m_blockSize = 0;
    std::size_t m_storedBytes = 0;
    std::size_t m_blockBytes = 0;
    std::vector<std::string_view> m_entries;
    std::vector<std::uint32_t> m_slots;
    // Set by a repeat: only then must a rebuilt index compare entries to leave repeats out.
    bool m_hasRepeats = false;
};

} // namespace zelmora
