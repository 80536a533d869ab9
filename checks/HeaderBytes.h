/*
 * Reads text and numbers from a view of bytes that it does not own. Holds and Text check their
 * range, but Byte and the number readers do not, so callers ask Holds first.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelmora {

// Bounds-checked access to a header's bytes in either byte order.
class HeaderBytes
{
public:
    explicit HeaderBytes(std::string_view bytes, bool bigEndian = true)
        : m_bytes(bytes), m_bigEndian(bigEndian)
    {}

    std::size_t Size() const { return m_bytes.size(); }
    bool Holds(std::size_t at, std::size_t count) const
    {
        // Subtracting instead of adding keeps a huge count from wrapping round: with 10 bytes, at
        // = 8 and count = 3, only 2 are left.
        return at <= m_bytes.size() && count <= m_bytes.size() - at;
    }
    std::string_view Text(std::size_t at, std::size_t count) const
    {
        return Holds(at, count) ? m_bytes.substr(at, count) : std::string_view{};
    }
    std::uint8_t Byte(std::size_t at) const { return static_cast<std::uint8_t>(m_bytes[at]); }

    // The caller has made sure the bytes are there.
    std::uint32_t Number(std::size_t at, std::size_t count) const
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The most significant byte goes first in either order: little-endian bytes 34 12 are
            // taken as 12, 34 and give 0x1234.
            const std::size_t index = m_bigEndian ? at + i : at + count - 1 - i;
            value = (value << 8) | Byte(index);
        }
        return value;
    }
    std::uint64_t Number64(std::size_t at) const
    {
        return (std::uint64_t{Number(at, 4)} << 32) | Number(at + 4, 4);
    }

private:
    std::string_view m_bytes;
    bool m_bigEndian;
};

} // namespace zelmora
