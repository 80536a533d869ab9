#include "TiffDirectory.h"

namespace zelmora {
namespace {

constexpr std::size_t EntrySize = 12;

bool IsBigEndian(std::string_view tiff)
{
    return tiff.starts_with("MM");
}

// Where the header says the first directory is; 0 when the bytes are no TIFF structure.
std::size_t FirstDirectory(std::string_view tiff)
{
    const HeaderBytes bytes(tiff, IsBigEndian(tiff));
    if (tiff.size() < 8 || (!tiff.starts_with("II") && !tiff.starts_with("MM")) ||
        bytes.Number(2, 2) != 42)
        return 0;
    return bytes.Number(4, 4);
}

} // namespace

TiffDirectory::TiffDirectory(std::string_view tiff) : TiffDirectory(tiff, FirstDirectory(tiff)) {}

TiffDirectory::TiffDirectory(std::string_view tiff, std::size_t directory)
    : m_tiff(tiff), m_bytes(tiff, IsBigEndian(tiff)), m_directory(directory)
{
    // Offset 0 is the header itself: no directory.
    if (directory == 0 || !m_bytes.Holds(directory, 2))
        return;
    m_entries = directory + 2;
    m_count = m_bytes.Number(directory, 2);
}

TiffDirectory TiffDirectory::Next() const
{
    const std::size_t link = m_entries + std::size_t{m_count} * EntrySize;
    if (m_entries == 0 || !m_bytes.Holds(link, 4))
        return TiffDirectory(m_tiff, 0);
    const std::size_t next = m_bytes.Number(link, 4);
    // A directory linking back to itself is no second one.
    return TiffDirectory(m_tiff, next == m_directory ? 0 : next);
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
