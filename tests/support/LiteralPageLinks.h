// The link scanning loop step by step as users know it: each link cuts the work text down to
// what follows it, and the lower-cased copy is made anew. Quadratic, so only for small pages;
// the fast scanner must give exactly its links.
#pragma once

#include "Text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zelmora::reference {

// The links in the order they are offered; with stopBefore, as if a stop were requested once
// that many links were offered.
inline std::vector<std::string> LiteralPageLinks(const std::string& text,
                                                 std::size_t stopBefore = SIZE_MAX)
{
    std::vector<std::string> links;
    const auto offer = [&](std::string link) {
        if (links.size() == stopBefore)
            return false;
        links.push_back(std::move(link));
        return true;
    };
    // rest starts after the opener; k is the 1-based position of the closer, 0 when absent.
    const auto scan = [&](std::string& work, const std::string& opener, char closer) {
        for (;;) {
            const auto p = AsciiLowerCopy(work).find(opener);
            if (p == std::string::npos)
                return true;
            const std::string rest = work.substr(p + opener.size());
            const auto closeAt = rest.find(closer);
            const std::size_t k = closeAt == std::string::npos ? 0 : closeAt + 1;
            if (!offer(k <= 1 ? std::string() : rest.substr(0, k - 1)))
                return false;
            work = rest.substr(k);
        }
    };
    for (const char quote : {'"', '\''}) {
        std::string work = text;
        if (!scan(work, std::string(" href=") + quote, quote) || !scan(work, "<loc>", '<'))
            break;
    }
    return links;
}

} // namespace zelmora::reference
