// The two list files a user can export after a job.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// A list file that could not be written; the message names the full path and the system's reason.
class FileCreateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The URL list file: UTF-8 behind a byte-order mark, every entry ended by CR LF.
std::string UrlListFileContent(const std::vector<std::string>& urls);

// The image list file: Windows-1252 without a byte-order mark, every entry ended by CR LF.
std::string ImageListFileContent(const std::vector<std::string>& images);

// Replaces the file at path with content, or leaves it as it was: the content goes to a new file
// in the same folder first, which then takes the target's name. Throws FileCreateError.
void WriteFileAtomically(const std::string& path, std::string_view content);

} // namespace zelmora
