#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// A SHA-256 digest of a file's whole content.
using ContentHash = std::array<unsigned char, 32>;

// The digest of the file at path, read in pieces so that a file of any size costs little memory;
// nothing when the file cannot be read to its end.
std::optional<ContentHash> HashFileContent(const std::string& path);

// The digest of content already in memory; nothing only when the digest cannot be set up.
std::optional<ContentHash> HashContent(std::string_view content);

} // namespace zelmora
