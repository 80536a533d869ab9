#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// The whole content of a file; throws std::system_error with the system's error code.
std::string ReadWholeFile(const std::string& path);

// Writes all of data despite interrupted and short writes; gives 0 or the errno of the failure.
int WriteAll(int fd, std::string_view data);

} // namespace zelmora
