#include "TiffDirectory.h"

namespace zelmora {
namespace {

constexpr std::size_t EntrySize = 12;

bool IsBigEndian(std::string_view tiff)
{
    return tiff.starts_with("MM");
}

} // namespace

TiffDirectory::TiffDirectory(std::string_view tiff) : m_bytes(tiff, IsBigEndian(tiff))
{
    if (tiff.size() < 8 || (!tiff.starts_with("II") && !tiff.starts_with("MM")) ||
        m_bytes.Number(2, 2) != 42)
        return;
    const std::size_t directory = m_bytes.Number(4, 4);
    if (!m_bytes.Holds(directory, 2))
        return;
    m_entries = directory + 2;
    m_count = m_bytes.Number(directory, 2);
}

std::optional<std::uint32_t> TiffDirectory::Value(std::uint16_t tag) const
{
    constexpr std::uint32_t Short = 3;
    constexpr std::uint32_t Long = 4;
    for (std::uint32_t index = 0; index < m_count; ++index) {
        const std::size_t entry = m_entries + index * EntrySize;
        if (!m_bytes.Holds(entry, EntrySize))
            break;
        if (m_bytes.Number(entry, 2) != tag)
            continue;
        // A SHORT sits in the first two bytes of the four-byte value field.
        const std::uint32_t type = m_bytes.Number(entry + 2, 2);
        if (type == Short)
            return m_bytes.Number(entry + 8, 2);
        if (type == Long)
            return m_bytes.Number(entry + 8, 4);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace zelmora
