#include "HttpFetcher.h"

#include "CurlRequest.h"
#include "FileErrors.h"
#include "ImageFiles.h"
#include "NewImageFile.h"
#include "PageBody.h"
#include "StagedImageFile.h"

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

namespace {

// Asks for the image, handing what arrives to file; writeError is the errno of a write the disk
// refused. A client that cannot be set up is a failed download like any other.
template <typename ImageFile>
TransferOutcome RequestImageInto(ImageFile& file, int& writeError, std::string_view url,
                                 const ImageDownloadSettings& settings, std::string_view referer)
{
    try {
        CurlRequest request(settings.UserAgent, ImageIdleLimit(settings.ConnectionTimeoutMs),
                            settings.Connection.get(), std::string(referer));
        return request.Get(
            url,
            [&file, &writeError](std::string_view piece) {
                writeError = file.Write(piece);
                return writeError == 0;
            },
            [&file, &writeError] {
                writeError = file.Restart();
                return writeError == 0;
            });
    } catch (const TransferError& error) {
        TransferOutcome refused;
        refused.Refusal = error.what();
        return refused;
    }
}

std::size_t ContentHeldFor(const ImageDownloadSettings& settings)
{
    return settings.PassesChecks ? CheckedContentHeldInMemory : 0;
}

ImageSettlement DownloadDirectlyTo(std::string_view url, const ImageFileChoice& file,
                                   const ImageDownloadSettings& settings, std::string_view referer)
{
    NewImageFile target(file, ContentHeldFor(settings));
    int writeError = 0;
    const std::string failure =
        ImageFailureOf(RequestImageInto(target, writeError, url, settings, referer));
    const bool succeeded = failure.empty();
    const int closeError = target.Finish(succeeded && writeError == 0, settings.MinimumFileSize,
                                         settings.PassesChecks);
    // A network failure loses one picture; a disk that refuses it (full, read-only, failing)
    // would lose every one after it, so it ends the job as a file that cannot be created does.
    if (writeError != 0)
        throw CannotWriteFile(target.Path(), writeError);
    if (succeeded && closeError != 0)
        throw CannotWriteFile(target.Path(), closeError);
    ImageSettlement settlement{target.Fate(), target.Kept() ? target.Path() : std::string(), {}};
    if (settlement.Fate == ImageFate::Failed)
        settlement.Reason = failure;
    settlement.Bytes = target.RefusedSize();
    return settlement;
}

// The image arrives in a temporary file that takes its name only once it is whole, so a crash
// leaves no cut-off picture under an image's name.
ImageSettlement DownloadStaged(std::string_view url, const ImageDownloadSettings& settings,
                               std::string_view referer, const std::string& saveMarker)
{
    std::string wanted = WantedImageFile(url, settings.DownloadFolder, settings.ImageExtensions);
    // As where the file is made at once: a folder under the name ends the job before the request.
    StagedImageFile::ThrowIfNameIsAFolder(wanted);
    StagedImageFile target(std::move(wanted), HeldContent(ContentHeldFor(settings)));
    int writeError = 0;
    const std::string failure =
        ImageFailureOf(RequestImageInto(target, writeError, url, settings, referer));
    ImageSettlement settlement =
        target.Commit(failure.empty(), settings.MinimumFileSize, settings.PassesChecks, saveMarker);
    if (settlement.Fate == ImageFate::Failed)
        settlement.Reason = failure;
    return settlement;
}

} // namespace

std::string DownloadImage(std::string_view url, const ImageDownloadSettings& settings,
                          std::string_view referer)
{
    return DownloadImageReporting(url, settings, referer).File;
}

ImageSettlement DownloadImageReporting(std::string_view url, const ImageDownloadSettings& settings,
                                       std::string_view referer, const std::string& saveMarker)
{
    if (!saveMarker.empty())
        return DownloadStaged(url, settings, referer, saveMarker);
    return DownloadDirectlyTo(
        url, ChooseImageFile(url, settings.DownloadFolder, settings.ImageExtensions), settings,
        referer);
}

std::string DownloadImageTo(std::string_view url, const ImageFileChoice& file,
                            const ImageDownloadSettings& settings, std::string_view referer)
{
    return DownloadDirectlyTo(url, file, settings, referer).File;
}

} // namespace zelmora
