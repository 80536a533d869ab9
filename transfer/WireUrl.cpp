#include "WireUrl.h"

#include "Text.h"

#include <curl/curl.h>
#include <memory>
#include <new>

namespace zelmora {
namespace {

struct UrlPartsDeleter
{
    void operator()(CURLU* parts) const noexcept { curl_url_cleanup(parts); }
};
using UrlParts = std::unique_ptr<CURLU, UrlPartsDeleter>;

bool NeedsEscape(unsigned char byte) noexcept
{
    return byte <= 0x20 || byte >= 0x7F;
}

// Where the path starts: after "scheme://" and the authority. The host keeps its characters,
// since libcurl converts an international host name itself.
std::size_t PathStart(std::string_view url) noexcept
{
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return 0;
    const auto authorityEnd = url.find_first_of("/?", scheme + 3);
    return authorityEnd == std::string_view::npos ? url.size() : authorityEnd;
}

std::string EscapedAfterHost(std::string_view url)
{
    const auto pathStart = PathStart(url);
    std::string wire(url.substr(0, pathStart));
    wire.reserve(url.size() + 16);
    for (const char c : url.substr(pathStart)) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte))
            AppendPercentEscape(wire, byte);
        else
            wire += c;
    }
    return wire;
}

bool HasPart(CURLU* parts, CURLUPart part)
{
    char* text = nullptr;
    const bool has = curl_url_get(parts, part, &text, 0) == CURLUE_OK;
    curl_free(text);
    return has;
}

// libcurl sends user information ("http://user:pw@host/") as an Authorization header. The URL
// is read with the flags libcurl reads a request's URL with, so both see the same parts; a URL
// that this reading refuses, libcurl refuses to request as well.
std::string WithoutUserInformation(std::string url)
{
    if (url.find('@') == std::string::npos)
        return url;
    const UrlParts parts(curl_url());
    if (!parts)
        throw std::bad_alloc();
    if (curl_url_set(parts.get(), CURLUPART_URL, url.c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return url;
    if (!HasPart(parts.get(), CURLUPART_USER) && !HasPart(parts.get(), CURLUPART_PASSWORD) &&
        !HasPart(parts.get(), CURLUPART_OPTIONS))
        return url;
    char* rebuilt = nullptr;
    if (curl_url_set(parts.get(), CURLUPART_USER, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parts.get(), CURLUPART_PASSWORD, nullptr, 0) != CURLUE_OK ||
        curl_url_set(parts.get(), CURLUPART_OPTIONS, nullptr, 0) != CURLUE_OK ||
        curl_url_get(parts.get(), CURLUPART_URL, &rebuilt, 0) != CURLUE_OK)
        throw std::bad_alloc();
    std::string wire(rebuilt);
    curl_free(rebuilt);
    return wire;
}

} // namespace

std::string WireUrl(std::string_view url)
{
    return WithoutUserInformation(EscapedAfterHost(url.substr(0, url.find('#'))));
}

} // namespace zelmora
