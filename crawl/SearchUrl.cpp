/*
 * Builds the address of an image search from an engine index and a query. EncodeQuery turns the
 * raw text into query-string form, and BuildSearchUrl puts its result unchanged behind the
 * engine's host and path, so it relies on being given encoded text.
 */
#include "SearchUrl.h"

#include <array>

namespace zelmora {
namespace {

struct SearchPage
{
    std::string_view host;
    std::string_view beforeQuery;
};

constexpr std::array<SearchPage, 7> SearchPages = {{
    {"search.aol.com", "/aol/images?p="},
    {"search.brave.com", "/images?q="},
    {"images.search.yahoo.com", "/search/images?p="},
    {"www.bing.com", "/search?scope=images&q="},
    {"www.google.com", "/search?tbm=isch&q="},
    {"duckduckgo.com", "/?iax=images&ia=images&q="},
    {"yandex.com", "/images/search?text="},
}};

constexpr int GoogleIndex = 4;

bool IsUnreserved(char c) noexcept
{
    constexpr std::string_view marks = "!$'()*-.@_";
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           marks.find(c) != std::string_view::npos;
}

} // namespace

std::optional<std::string> BuildSearchUrl(int engineIndex, std::string_view encodedQuery,
                                          bool creativeCommons)
{
    if (engineIndex < 0 || engineIndex >= static_cast<int>(SearchPages.size()))
        return std::nullopt;
    const SearchPage& page = SearchPages[static_cast<std::size_t>(engineIndex)];
    std::string url = "https://" + std::string(page.host);
    // This form has parameters after the query, so it cannot come from beforeQuery, which is
    // followed by nothing but the query.
    if (engineIndex == GoogleIndex && creativeCommons)
        return url + "/search?q=" + std::string(encodedQuery) + "&num=100&udm=2&tbs=sur:cl";
    return url + std::string(page.beforeQuery) + std::string(encodedQuery);
}

std::string EncodeQuery(std::string_view text)
{
    // The bytes of a character beyond ASCII are its UTF-8 bytes, so they are written one by one.
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        if (IsUnreserved(c)) {
            encoded += c;
        } else if (c == ' ') {
            encoded += '+';
        } else {
            // The cast keeps bytes above 0x7F from becoming negative table indexes: the two bytes
            // C3 A9 come out as "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += Hex[byte >> 4];
            encoded += Hex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace zelmora
