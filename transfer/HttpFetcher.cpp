#include "HttpFetcher.h"

#include "CurlRequest.h"
#include "FileErrors.h"
#include "ImageFiles.h"
#include "NewImageFile.h"
#include "PageBody.h"

namespace zelmora {
namespace {

constexpr std::chrono::seconds DefaultImageIdleLimit{30};

} // namespace

std::chrono::seconds ImageIdleLimit(std::int32_t connectionTimeoutMs)
{
    if (connectionTimeoutMs <= 0)
        return DefaultImageIdleLimit;
    return std::chrono::seconds{(std::int64_t{connectionTimeoutMs} + 999) / 1000};
}

FetchedPage FetchPageReporting(std::string_view url, const JobConnection* connection,
                               std::string_view referer)
{
    PageBody body;
    CurlRequest request(PageUserAgent, PageIdleLimit, connection, std::string(referer));
    const auto outcome = request.Get(
        url, [&body](std::string_view piece) { return body.Take(piece); },
        [&body] { return body.Restart(); });
    return body.ToPage(outcome);
}

std::string FetchPage(std::string_view url)
{
    return FetchPageReporting(url).Text;
}

FetchedFile FetchFile(std::string_view url, const std::string& userAgent, std::size_t maxBytes,
                      const JobConnection* connection)
{
    FetchedFile file;
    try {
        CurlRequest request(userAgent, PageIdleLimit, connection);
        const auto outcome = request.Get(
            url,
            [&file, maxBytes](std::string_view piece) {
                file.Body.append(piece.substr(0, maxBytes - file.Body.size()));
                return file.Body.size() < maxBytes;
            },
            [&file] {
                file.Body.clear();
                return true;
            });
        file.Status = outcome.Status;
        // A body cut at the size asked for is what was wanted.
        if (!outcome.Completed && file.Body.size() < maxBytes)
            file.Failure = outcome.Refusal.empty() ? outcome.Failure : outcome.Refusal;
    } catch (const TransferError& error) {
        file.Failure = error.what();
    }
    return file;
}

std::string DownloadImage(std::string_view url, const ImageDownloadSettings& settings,
                          std::string_view referer)
{
    return DownloadImageTo(url,
                           ChooseImageFile(url, settings.DownloadFolder, settings.ImageExtensions),
                           settings, referer);
}

std::string DownloadImageTo(std::string_view url, const ImageFileChoice& file,
                            const ImageDownloadSettings& settings, std::string_view referer)
{
    NewImageFile target(file, settings.PassesChecks ? CheckedContentHeldInMemory : 0);
    bool succeeded = false;
    int writeError = 0;
    try {
        CurlRequest request(settings.UserAgent, ImageIdleLimit(settings.ConnectionTimeoutMs),
                            settings.Connection.get(), std::string(referer));
        const auto outcome = request.Get(
            url,
            [&target, &writeError](std::string_view piece) {
                writeError = target.Write(piece);
                return writeError == 0;
            },
            [&target, &writeError] {
                writeError = target.Restart();
                return writeError == 0;
            });
        succeeded = outcome.Completed && outcome.Status == 200;
    } catch (const TransferError&) {
        // A client that cannot be set up is a failed download like any other.
    }
    const int closeError = target.Finish(succeeded && writeError == 0, settings.MinimumFileSize,
                                         settings.PassesChecks);
    // A network failure loses one picture; a disk that refuses it (full, read-only, failing)
    // would lose every one after it, so it ends the job as a file that cannot be created does.
    if (writeError != 0)
        throw CannotWriteFile(target.Path(), writeError);
    if (succeeded && closeError != 0)
        throw CannotWriteFile(target.Path(), closeError);
    return target.Kept() ? target.Path() : std::string();
}

} // namespace zelmora
