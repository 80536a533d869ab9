#pragma once

#include "HeaderBytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelmora {

// A directory of a TIFF structure (a TIFF file, or the EXIF data of a JPEG): the first one (IFD0)
// or the one after it. Only the bytes given are read; a directory that runs past them holds the
// entries that fit.
class TiffDirectory
{
public:
    explicit TiffDirectory(std::string_view tiff);

    // The directory that this one links to (IFD1 after IFD0, where EXIF keeps its preview); an
    // empty one when there is none.
    TiffDirectory Next() const;

    // The value of the entry with the tag when it is a SHORT or a LONG.
    std::optional<std::uint32_t> Value(std::uint16_t tag) const;

private:
    TiffDirectory(std::string_view tiff, std::size_t directory);

    std::string_view m_tiff;
    HeaderBytes m_bytes;
    std::size_t m_directory = 0;
    std::size_t m_entries = 0;
    std::uint32_t m_count = 0;
};

} // namespace zelmora
