#pragma once

#include "HeaderBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

// The first directory (IFD0) of a TIFF structure: a TIFF file, or the EXIF data of a JPEG. Only
// the bytes given are read; a directory that runs past them holds the entries that fit.
class TiffDirectory
{
public:
    explicit TiffDirectory(std::string_view tiff);

    // The value of the entry with the tag when it is a SHORT or a LONG.
    std::optional<std::uint32_t> Value(std::uint16_t tag) const;

private:
    HeaderBytes m_bytes;
    std::size_t m_entries = 0;
    std::uint32_t m_count = 0;
};

} // namespace zelmora
