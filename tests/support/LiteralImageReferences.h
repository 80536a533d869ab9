// The image reference search step by step as users know it: each candidate is cut out of the work
// text, the line breaks are made uniform and the lower-cased copy is made anew before the next
// search from the start. Quadratic, so only for small pages; the fast search must give exactly
// its result.
#pragma once

#include "Text.h"
#include "UrlRules.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora::reference {

// Lines split at CR LF, lone CR and lone LF; a break at the very end ends the last line and
// starts none.
inline std::vector<std::string> LiteralLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i++];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i < text.size() && text[i] == '\n')
            ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

inline std::string LiteralUniformLines(std::string_view text)
{
    std::string uniform;
    for (const std::string& line : LiteralLines(text))
        uniform += line + "\r\n";
    return uniform;
}

inline std::string LiteralUnescapeSlashes(const std::string& candidate)
{
    std::string result;
    for (std::size_t i = 0; i < candidate.size(); ++i) {
        if (candidate[i] == '\\' && i + 1 < candidate.size() && candidate[i + 1] == '/') {
            result += '/';
            ++i;
        } else {
            result += candidate[i];
        }
    }
    return result;
}

// Positions below are 0-based: the rules' position p is index p - 1 here.
inline std::vector<std::string> LiteralImageReferences(std::string_view text,
                                                       std::string_view pageUrl,
                                                       std::string_view imageExtensions)
{
    if (text.empty())
        return {};
    std::string work = LiteralUniformLines(" " + std::string(text));
    std::vector<std::string> found;
    for (const std::string& extension : SplitExtensionList(imageExtensions)) {
        const std::string needle = "." + extension;
        for (;;) {
            const std::size_t i = AsciiLowerCopy(work).find(needle);
            if (i == std::string::npos)
                break;
            std::size_t start = 1;
            for (std::size_t k = i; k-- > 1;) {
                if (std::string_view("\"'(=").find(work[k]) != std::string_view::npos) {
                    start = k + 1;
                    break;
                }
            }
            std::size_t end = work.size() - 1;
            for (std::size_t k = i + 1; k + 1 < work.size(); ++k) {
                if (std::string_view(" \"')>").find(work[k]) != std::string_view::npos) {
                    end = k;
                    break;
                }
            }
            const std::string candidate = LiteralUnescapeSlashes(work.substr(start, end - start));
            if (candidate.find_first_of("<>") == std::string::npos)
                found.push_back(ResolveLink(candidate, pageUrl));
            work.erase(start, end - start);
            work = LiteralUniformLines(work);
        }
    }

    std::string joined;
    for (std::size_t k = 0; k < found.size(); ++k)
        joined += (k == 0 ? "" : "\r\n") + found[k];
    std::vector<std::string> entries = LiteralLines(Trim(joined));
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
        for (std::size_t later = entries.size() - 1; later > k; --later) {
            if (entries[later] == entries[k])
                entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(later));
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::string& a, const std::string& b) {
                         return AsciiLowerCopy(a) < AsciiLowerCopy(b);
                     });
    return entries;
}

} // namespace zelmora::reference
