#include "PageLinkScanner.h"

#include "Text.h"

#include <string>

namespace zelmora {
namespace {

// Where the scan of one quote character stands in the page. The page is never copied per link:
// the remaining work text is the page from `from` on, and since a match lies wholly inside it,
// searching the lower-cased page from `from` finds what a search of the work text would.
class QuotePass
{
public:
    QuotePass(std::string_view text, std::string_view lower, char quote,
              const std::atomic<bool>& stop, const std::function<void(std::string_view)>& onLink)
        : m_text(text), m_lower(lower), m_stop(stop), m_onLink(onLink),
          m_attribute(std::string(" href=") + quote), m_quote(quote)
    {}

    // False when a stop ended the scan.
    bool Run() { return ScanEach(m_attribute, m_quote) && ScanEach("<loc>", '<'); }

private:
    bool ScanEach(std::string_view opener, char closer)
    {
        for (;;) {
            const auto found = m_lower.find(opener, m_from);
            if (found == std::string_view::npos)
                return true;
            if (m_stop)
                return false;
            const std::size_t linkStart = found + opener.size();
            const auto close = m_text.find(closer, linkStart);
            if (close == std::string_view::npos) {
                // No closing character: an empty link, and the scan goes on right after the
                // opener.
                m_onLink({});
                m_from = linkStart;
            } else {
                m_onLink(m_text.substr(linkStart, close - linkStart));
                m_from = close + 1;
            }
        }
    }

    std::string_view m_text;
    std::string_view m_lower;
    const std::atomic<bool>& m_stop;
    const std::function<void(std::string_view)>& m_onLink;
    std::string m_attribute;
    char m_quote;
    std::size_t m_from = 0;
};

} // namespace

void ScanPageLinks(std::string_view text, const std::atomic<bool>& stop,
                   const std::function<void(std::string_view link)>& onLink)
{
    const std::string lower = AsciiLowerCopy(text);
    for (const char quote : {'"', '\''}) {
        if (!QuotePass(text, lower, quote, stop, onLink).Run())
            return;
    }
}

} // namespace zelmora
