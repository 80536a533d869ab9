#pragma once

#include <string>

namespace zelmora {

// The whole content of a file; throws std::system_error with the system's error code.
std::string ReadWholeFile(const std::string& path);

} // namespace zelmora
