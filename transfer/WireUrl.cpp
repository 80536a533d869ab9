#include "WireUrl.h"

namespace zelmora {
namespace {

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

} // namespace

std::string WireUrl(std::string_view url)
{
    url = url.substr(0, url.find('#'));
    const auto pathStart = PathStart(url);

    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string wire(url.substr(0, pathStart));
    wire.reserve(url.size() + 16);
    for (const char c : url.substr(pathStart)) {
        const auto byte = static_cast<unsigned char>(c);
        if (NeedsEscape(byte)) {
            wire += '%';
            wire += Hex[byte >> 4];
            wire += Hex[byte & 0x0F];
        } else {
            wire += c;
        }
    }
    return wire;
}

} // namespace zelmora
