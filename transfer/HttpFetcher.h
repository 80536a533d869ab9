// The program's only road to the web: one blocking GET per call, with a fixed request profile.
#pragma once

#include "ImageFiles.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

class JobConnection;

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
    // Whether a file that passed the size rule stays; none when the job checks nothing more.
    FileCheck PassesChecks;
    // The job's connection options beyond the fixed profile; none keeps that profile.
    std::shared_ptr<const JobConnection> Connection;
};

// A page larger than this is cut here: the text received so far is used.
inline constexpr std::size_t MaxPageBytes = std::size_t{64} << 20;

// Pages are asked for with their own agent and idle limit, whatever the job's.
inline constexpr const char* PageUserAgent = "Mozilla/4.0";
inline constexpr std::chrono::seconds PageIdleLimit{60};

// How long an image request may go without traffic: the time-out rounded up to whole seconds,
// 30 seconds when that is not positive.
std::chrono::seconds ImageIdleLimit(std::int32_t connectionTimeoutMs);

// A page and whether it could be fetched.
struct FetchedPage
{
    // The decoded text of the final response, whatever its status; "" when no body arrived.
    std::string Text;
    // Why the page was not fetched: libcurl's reason for a transport failure (the text received
    // so far is still in Text), "HTTP 404" and the like for an error status. Empty when fetched.
    std::string Failure;
};

// The page with what went wrong. Throws TransferError when the URL is refused (the message says
// why) or the client cannot be set up, and when the text cannot be decoded. referer is the page
// that linked it, sent when the connection's options ask for it.
FetchedPage FetchPageReporting(std::string_view url, const JobConnection* connection = nullptr,
                               std::string_view referer = {});

// The decoded text of the final response, whatever its status; "" when no body arrived.
std::string FetchPage(std::string_view url);

// A small text file of a site, such as its robots.txt, asked for with the job's agent.
struct FetchedFile
{
    // Of the final response; 0 when none arrived.
    long Status = 0;
    // The body as it arrived, cut at the size asked for.
    std::string Body;
    // libcurl's reason when the transfer did not end cleanly or was refused; empty otherwise.
    std::string Failure;
};

// Never throws: a client that cannot be set up is a failure like any other.
FetchedFile FetchFile(std::string_view url, const std::string& userAgent, std::size_t maxBytes,
                      const JobConnection* connection = nullptr);

// Streams the image into a new file of the download folder; keeps it only on status 200, a clean
// transfer and at least the minimum size. Gives the file kept, or "". Throws only when the file
// cannot be named or created, or the disk refuses to write it (the file is deleted then).
// referer is the page the image was found on.
std::string DownloadImage(std::string_view url, const ImageDownloadSettings& settings,
                          std::string_view referer = {});

// DownloadImage, telling what became of the image: Saved and its file, or why it was not kept
// (Failed with the HTTP status or libcurl's reason). With a save marker the image arrives in a
// temporary file that takes its name only once it is whole, linked under the marker just before
// (see StagedImageFile::Commit), so a crash leaves no cut-off picture under an image's name.
ImageSettlement DownloadImageReporting(std::string_view url, const ImageDownloadSettings& settings,
                                       std::string_view referer = {},
                                       const std::string& saveMarker = {});

// DownloadImage into a file chosen beforehand. When another writer has taken file.Chosen by the
// time the file is created, the next free name made from file.Wanted is used.
std::string DownloadImageTo(std::string_view url, const ImageFileChoice& file,
                            const ImageDownloadSettings& settings, std::string_view referer = {});

} // namespace zelmora
