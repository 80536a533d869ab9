// What a journal keeps of a saved image's file, read from the file itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelmora {

struct SavedFileFacts
{
    std::optional<std::int64_t> Bytes;
    // Lower-case hex; empty when the file cannot be read.
    std::string Sha256;
    // Nothing for a format that states no dimensions (SVG) or a header that cannot be read.
    std::optional<std::int64_t> Width;
    std::optional<std::int64_t> Height;

    // Nothing at all for a file that is gone.
    static SavedFileFacts Of(const std::string& path);

    bool operator==(const SavedFileFacts&) const = default;
};

} // namespace zelmora
