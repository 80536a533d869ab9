#pragma once

#include <cstddef>
#include <string>

namespace zelmora {

// Enough of a file to tell its type and its dimensions: a JPEG's size may follow large EXIF data.
inline constexpr std::size_t FileHeadLimit = 1024 * 1024;

// Up to limit bytes from the start of the file; empty when it is empty or cannot be read.
std::string ReadFileHead(const std::string& path, std::size_t limit = FileHeadLimit);

} // namespace zelmora
