#pragma once

#include <array>
#include <optional>
#include <string>

namespace zelmora {

// A SHA-256 digest of a file's whole content.
using ContentHash = std::array<unsigned char, 32>;

// The digest of the file at path, read in pieces so that a file of any size costs little memory;
// nothing when the file cannot be read to its end.
std::optional<ContentHash> HashFileContent(const std::string& path);

} // namespace zelmora
