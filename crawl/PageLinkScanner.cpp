#include "PageLinkScanner.h"

#include "Text.h"

#include <cstring>
#include <string>

namespace zelmora {
namespace {

bool EqualsFolded(std::string_view text, std::string_view lowerPattern) noexcept
{
    for (std::size_t i = 0; i < lowerPattern.size(); ++i) {
        if (AsciiLower(text[i]) != lowerPattern[i])
            return false;
    }
    return true;
}

// What to look for: a lower-case pattern matched without regard to ASCII case, and the index of
// one of its characters that has no case, so the search can jump to it with memchr.
struct Opener
{
    std::string text;
    std::size_t anchor;
};

// Position of the first match of opener at or after from, or npos.
std::size_t FindFolded(std::string_view page, const Opener& opener, std::size_t from) noexcept
{
    const std::size_t length = opener.text.size();
    const char anchorChar = opener.text[opener.anchor];
    std::size_t anchorFrom = from + opener.anchor;
    while (anchorFrom + (length - opener.anchor) <= page.size()) {
        const void* hit =
            std::memchr(page.data() + anchorFrom, anchorChar, page.size() - anchorFrom);
        if (hit == nullptr)
            return std::string_view::npos;
        const auto anchorAt = static_cast<std::size_t>(static_cast<const char*>(hit) - page.data());
        const std::size_t start = anchorAt - opener.anchor;
        if (start + length <= page.size() && EqualsFolded(page.substr(start), opener.text))
            return start;
        anchorFrom = anchorAt + 1;
    }
    return std::string_view::npos;
}

// One pass of the scan for one quote character. The page is never copied or cut: the remaining
// work text is the page from m_from on, and a match found from m_from lies wholly inside it.
class QuotePass
{
public:
    QuotePass(std::string_view page, char quote, const std::atomic<bool>& stop,
              const std::function<void(std::string_view)>& onLink)
        : m_page(page), m_quote(quote), m_stop(stop), m_onLink(onLink)
    {}

    // False when a stop ended the scan.
    bool Run()
    {
        const Opener attribute{std::string(" href=") + m_quote, 5};
        const Opener sitemapEntry{"<loc>", 0};
        return ScanEach(attribute, m_quote) && ScanEach(sitemapEntry, '<');
    }

private:
    bool ScanEach(const Opener& opener, char closer)
    {
        for (;;) {
            const auto found = FindFolded(m_page, opener, m_from);
            if (found == std::string_view::npos)
                return true;
            if (m_stop)
                return false;
            const std::size_t linkStart = found + opener.text.size();
            const auto close = m_page.find(closer, linkStart);
            if (close == std::string_view::npos) {
                // No closing character: an empty link, and the scan goes on right after the
                // opener.
                m_onLink({});
                m_from = linkStart;
            } else {
                m_onLink(m_page.substr(linkStart, close - linkStart));
                m_from = close + 1;
            }
        }
    }

    std::string_view m_page;
    char m_quote;
    const std::atomic<bool>& m_stop;
    const std::function<void(std::string_view)>& m_onLink;
    std::size_t m_from = 0;
};

} // namespace

void ScanPageLinks(std::string_view text, const std::atomic<bool>& stop,
                   const std::function<void(std::string_view link)>& onLink)
{
    for (const char quote : {'"', '\''}) {
        if (!QuotePass(text, quote, stop, onLink).Run())
            return;
    }
}

} // namespace zelmora
