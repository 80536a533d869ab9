// The program's only road to the web: one blocking GET per call, with a fixed request profile.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// Raised when a request cannot even be set up, or the target file cannot be named or created.
// Transport failures and HTTP error statuses are no errors.
class TransferError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What an image download takes from the running job.
struct ImageDownloadSettings
{
    std::string DownloadFolder;
    std::string ImageExtensions;
    std::string UserAgent;
    std::int32_t ConnectionTimeoutMs = 5000;
    std::int32_t MinimumFileSize = 1024;
};

// A page larger than this is cut here: the text received so far is used.
inline constexpr std::size_t MaxPageBytes = std::size_t{64} << 20;

// How long an image request may go without traffic: the time-out rounded up to whole seconds,
// 30 seconds when that is not positive.
std::chrono::seconds ImageIdleLimit(std::int32_t connectionTimeoutMs);

// The decoded text of the final response, whatever its status; "" when no body arrived.
std::string FetchPage(std::string_view url);

// Creates path as a new, empty file and gives its descriptor. When another writer took the name
// first, the next free name made from wanted is taken and path says which. Throws TransferError.
int CreateNewImageFile(std::string& path, const std::string& wanted);

// Streams the image into a new file of the download folder; keeps it only on status 200, a clean
// transfer and at least the minimum size. Throws only when the file cannot be named or created.
void DownloadImage(std::string_view url, const ImageDownloadSettings& settings);

} // namespace zelmora
