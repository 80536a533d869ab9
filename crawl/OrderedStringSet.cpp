#include "OrderedStringSet.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace zelmora {
namespace {

constexpr std::size_t MinBlockSize = 64 * 1024;
constexpr std::size_t MaxBlockSize = 4 * 1024 * 1024;
constexpr std::size_t InitialSlots = 64;

// The final mix spreads the bits into the low ones the slot index is taken from.
std::uint64_t HashOf(std::string_view text) noexcept
{
    std::uint64_t hash = std::hash<std::string_view>{}(text);
    hash ^= hash >> 32;
    hash *= 0xd6e8feb86659fd93ull;
    hash ^= hash >> 32;
    return hash;
}

} // namespace

OrderedStringSet::OrderedStringSet() = default;
OrderedStringSet::~OrderedStringSet() = default;

bool OrderedStringSet::Append(std::string_view text)
{
    const std::size_t slot = PrepareSlot(text);
    if (m_slots[slot] != EmptySlot)
        return false;
    m_entries.push_back(Store(text));
    m_slots[slot] = static_cast<std::uint32_t>(m_entries.size() - 1);
    return true;
}

void OrderedStringSet::AppendAlways(std::string_view text)
{
    const std::size_t slot = PrepareSlot(text);
    if (m_slots[slot] != EmptySlot) {
        // A repeat shares the characters of the first occurrence.
        const std::string_view first = m_entries[m_slots[slot]];
        m_entries.push_back(first);
        m_hasRepeats = true;
        return;
    }
    m_entries.push_back(Store(text));
    m_slots[slot] = static_cast<std::uint32_t>(m_entries.size() - 1);
}

bool OrderedStringSet::Contains(std::string_view text) const
{
    if (m_slots.empty())
        return false;
    return m_slots[FindSlot(text, HashOf(text))] != EmptySlot;
}

void OrderedStringSet::Clear()
{
    m_blocks.clear();
    m_blockUsed = 0;
    m_blockSize = 0;
    m_storedBytes = 0;
    m_blockBytes = 0;
    m_entries = {};
    m_slots = {};
    m_hasRepeats = false;
}

std::size_t OrderedStringSet::OverheadBytes() const noexcept
{
    return m_entries.capacity() * sizeof(std::string_view) +
           m_slots.capacity() * sizeof(std::uint32_t) +
           m_blocks.capacity() * sizeof(std::unique_ptr<char[]>) + (m_blockBytes - m_storedBytes);
}

// The slot that holds text, or the free one where it belongs; room for one more entry is made.
std::size_t OrderedStringSet::PrepareSlot(std::string_view text)
{
    if (m_entries.size() >= EmptySlot)
        throw std::length_error("too many entries in one list");
    // Keep the index at most half full so probe runs stay short.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        GrowIndex();
    return FindSlot(text, HashOf(text));
}

std::string_view OrderedStringSet::Store(std::string_view text)
{
    if (text.empty())
        return {};
    if (m_blocks.empty() || m_blockSize - m_blockUsed < text.size()) {
        // Blocks double up to a limit, so small lists stay small and big ones allocate rarely;
        // a longer string gets a block of its own size.
        const std::size_t next = std::clamp(m_blockSize * 2, MinBlockSize, MaxBlockSize);
        m_blockSize = std::max(next, text.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_blockSize));
        m_blockUsed = 0;
        m_blockBytes += m_blockSize;
    }
    char* destination = m_blocks.back().get() + m_blockUsed;
    std::memcpy(destination, text.data(), text.size());
    m_blockUsed += text.size();
    m_storedBytes += text.size();
    return {destination, text.size()};
}

std::size_t OrderedStringSet::FindSlot(std::string_view text, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (m_slots[slot] != EmptySlot && m_entries[m_slots[slot]] != text)
        slot = (slot + 1) & mask;
    return slot;
}

void OrderedStringSet::GrowIndex()
{
    const std::size_t size = m_slots.empty() ? InitialSlots : m_slots.size() * 2;
    m_slots.assign(size, EmptySlot);
    const std::size_t mask = size - 1;
    for (std::uint32_t i = 0; i < m_entries.size(); ++i) {
        std::size_t slot = static_cast<std::size_t>(HashOf(m_entries[i])) & mask;
        while (m_slots[slot] != EmptySlot &&
               !(m_hasRepeats && m_entries[m_slots[slot]] == m_entries[i]))
            slot = (slot + 1) & mask;
        // A repeat stays out: the index holds first occurrences only.
        if (m_slots[slot] == EmptySlot)
            m_slots[slot] = i;
    }
}

} // namespace zelmora
