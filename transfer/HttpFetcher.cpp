#include "HttpFetcher.h"

#include "CurlRequest.h"
#include "ImageFiles.h"
#include "NewImageFile.h"
#include "PageText.h"

namespace zelmora {
namespace {

constexpr std::chrono::seconds PageIdleLimit{60};
constexpr std::chrono::seconds DefaultImageIdleLimit{30};
constexpr const char* PageUserAgent = "Mozilla/4.0";

bool StartsWithUtf16Mark(std::string_view body) noexcept
{
    return body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
}

// A page cut at the size cap may end inside a UTF-8 character; without the partial character
// the rest still decodes as UTF-8 instead of falling back to the 8-bit code page.
void DropPartialUtf8Character(std::string& body)
{
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < body.size() &&
           (static_cast<unsigned char>(body[body.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == body.size())
        return;
    const auto lead = static_cast<unsigned char>(body[body.size() - 1 - continuation]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (expected > continuation + 1)
        body.resize(body.size() - 1 - continuation);
}

} // namespace

std::chrono::seconds ImageIdleLimit(std::int32_t connectionTimeoutMs)
{
    if (connectionTimeoutMs <= 0)
        return DefaultImageIdleLimit;
    return std::chrono::seconds{(std::int64_t{connectionTimeoutMs} + 999) / 1000};
}

FetchedPage FetchPageReporting(std::string_view url)
{
    std::string body;
    bool capped = false;
    const CurlRequest::BodySink keepInMemory = [&](std::string_view piece) {
        const auto room = MaxPageBytes - body.size();
        if (piece.size() > room) {
            body.append(piece.substr(0, room));
            capped = true;
            return false;
        }
        body.append(piece);
        return true;
    };

    CurlRequest request(PageUserAgent, PageIdleLimit);
    const auto outcome = request.Get(url, keepInMemory);
    if (!outcome.Refusal.empty())
        throw TransferError(outcome.Refusal);
    if (capped && !StartsWithUtf16Mark(body))
        DropPartialUtf8Character(body);
    FetchedPage page;
    page.Text = DecodePageText(body);
    // A page cut at the size cap was abandoned on purpose: what arrived is the page.
    if (!outcome.Completed && !capped)
        page.Failure = outcome.Failure.empty() ? "Transfer failed" : outcome.Failure;
    else if (outcome.Status >= 400)
        page.Failure = "HTTP " + std::to_string(outcome.Status);
    return page;
}

std::string FetchPage(std::string_view url)
{
    return FetchPageReporting(url).Text;
}

void DownloadImage(std::string_view url, const ImageDownloadSettings& settings)
{
    DownloadImageTo(url, ChooseImageFile(url, settings.DownloadFolder, settings.ImageExtensions),
                    settings);
}

void DownloadImageTo(std::string_view url, const ImageFileChoice& file,
                     const ImageDownloadSettings& settings)
{
    NewImageFile target(file);
    bool succeeded = false;
    try {
        CurlRequest request(settings.UserAgent, ImageIdleLimit(settings.ConnectionTimeoutMs));
        const auto outcome = request.Get(
            url, [&target](std::string_view piece) { return target.Write(piece) == 0; });
        succeeded = outcome.Completed && outcome.Status == 200;
    } catch (const TransferError&) {
        // A client that cannot be set up is a failed download like any other.
    }
    target.Finish(succeeded, settings.MinimumFileSize);
}

} // namespace zelmora
