#include "ImageReferences.h"

#include "Text.h"
#include "UrlRules.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace zelmora {
namespace {

// Characters that end the widening of an occurrence: backward, then forward.
constexpr bool IsStartStop(char c) noexcept
{
    return c == '"' || c == '\'' || c == '(' || c == '=';
}

constexpr bool IsEndStop(char c) noexcept
{
    return c == ' ' || c == '"' || c == '\'' || c == ')' || c == '>';
}

// The page text led by one space, every line ended by CR LF: the text the search cuts from.
// The space keeps the first character out of every candidate.
std::string WorkingText(std::string_view text)
{
    std::string work;
    work.reserve(text.size() + 3);
    work += ' ';
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    const auto nextOf = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit == nullptr ? end : static_cast<const char*>(hit);
    };
    const char* nextCr = nextOf(at, '\r');
    const char* nextLf = nextOf(at, '\n');
    while (at < end) {
        const char* lineEnd = std::min(nextCr, nextLf);
        work.append(at, lineEnd);
        work += "\r\n";
        if (lineEnd == end)
            return work;
        const bool crLf = *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n';
        at = lineEnd + (crLf ? 2 : 1);
        if (nextCr < at)
            nextCr = nextOf(at, '\r');
        if (nextLf < at)
            nextLf = nextOf(at, '\n');
    }
    return work;
}

std::string UnescapeSlashes(std::string candidate)
{
    std::size_t escaped = candidate.find("\\/");
    if (escaped == std::string::npos)
        return candidate;
    std::size_t kept = escaped;
    for (std::size_t i = escaped; i < candidate.size(); ++i) {
        if (candidate[i] == '\\' && i + 1 < candidate.size() && candidate[i + 1] == '/')
            ++i;
        candidate[kept++] = candidate[i];
    }
    candidate.resize(kept);
    return candidate;
}

// A run [begin, end) of the working text that is still part of the page being searched.
struct Span
{
    std::size_t begin;
    std::size_t end;

    std::size_t Length() const noexcept { return end - begin; }
};

// The search over one page. Taking a candidate only ever cuts text around the first occurrence,
// and everything before that occurrence has been searched already, so the text is kept as two
// stacks of spans of the working text: the searched part before the cursor and the rest after
// it. A cut pops from both, and text once searched is never searched again except for the few
// characters before a cut, where the cut may have joined a new occurrence together.
class PageSearch
{
public:
    PageSearch(std::string_view text, std::string_view pageUrl)
        : m_work(WorkingText(text)), m_pageUrl(pageUrl)
    {
        m_rest.push_back({0, m_work.size()});
    }

    void SearchFor(std::string_view extension, const std::atomic<bool>& stop)
    {
        m_extension = extension;
        bool cut = false;
        while (!stop && FindOccurrence(cut)) {
            TakeCandidate();
            cut = true;
        }
        RewindCursor();
    }

    std::vector<std::string> TakeFound() { return std::move(m_found); }

private:
    // Leaves the cursor on the dot of the next occurrence; false when there is none.
    bool FindOccurrence(bool afterCut)
    {
        if (afterCut && MoveCursorToJoinedOccurrence())
            return true;
        while (!m_rest.empty()) {
            Span& next = m_rest.back();
            const char* const spanEnd = m_work.data() + next.end;
            for (const char* at = m_work.data() + next.begin;; ++at) {
                at = static_cast<const char*>(
                    std::memchr(at, '.', static_cast<std::size_t>(spanEnd - at)));
                if (at == nullptr)
                    break;
                const auto dot = static_cast<std::size_t>(at - m_work.data());
                if (ExtensionFollows(m_rest.size() - 1, dot)) {
                    PushSearched({next.begin, dot});
                    next.begin = dot;
                    return true;
                }
            }
            PushSearched(next);
            m_rest.pop_back();
        }
        return false;
    }

    // True when the extension follows the dot at position dot of the rest span spanIndex,
    // reading on into the later spans where the text was cut.
    bool ExtensionFollows(std::size_t spanIndex, std::size_t dot) const noexcept
    {
        const Span* span = &m_rest[spanIndex];
        if (dot + m_extension.size() < span->end)
            return EqualsFolded(dot + 1, m_extension);
        std::size_t at = dot + 1;
        for (const char expected : m_extension) {
            while (at == span->end) {
                if (spanIndex == 0)
                    return false;
                span = &m_rest[--spanIndex];
                at = span->begin;
            }
            if (AsciiLower(m_work[at++]) != expected)
                return false;
        }
        return true;
    }

    bool EqualsFolded(std::size_t at, std::string_view lower) const noexcept
    {
        for (const char expected : lower) {
            if (AsciiLower(m_work[at++]) != expected)
                return false;
        }
        return true;
    }

    // A cut puts the searched text before it next to the rest, which can join a dot just before
    // the cut to the extension. Moves the cursor back to the first such dot.
    bool MoveCursorToJoinedOccurrence()
    {
        const std::size_t reach = m_extension.size();
        if (reach == 0)
            return false;
        const std::string tail = LastSearchedChars(reach);
        const std::string joined = tail + FirstRestChars(reach);
        for (std::size_t j = 0; j < tail.size(); ++j) {
            if (joined[j] == '.' && j + reach < joined.size() &&
                std::equal(m_extension.begin(), m_extension.end(), joined.begin() + 1 + j,
                           [](char expected, char c) { return AsciiLower(c) == expected; })) {
                MoveSearchedToRest(tail.size() - j);
                return true;
            }
        }
        return false;
    }

    std::string LastSearchedChars(std::size_t count) const
    {
        std::string chars;
        for (auto span = m_searched.rbegin(); span != m_searched.rend() && chars.size() < count;
             ++span) {
            const std::size_t take = std::min(count - chars.size(), span->Length());
            chars.insert(0, m_work, span->end - take, take);
        }
        return chars;
    }

    std::string FirstRestChars(std::size_t count) const
    {
        std::string chars;
        for (auto span = m_rest.rbegin(); span != m_rest.rend() && chars.size() < count; ++span)
            chars.append(m_work, span->begin, std::min(count - chars.size(), span->Length()));
        return chars;
    }

    void MoveSearchedToRest(std::size_t count)
    {
        while (count > 0) {
            Span& last = m_searched.back();
            const std::size_t take = std::min(count, last.Length());
            PushRest({last.end - take, last.end});
            last.end -= take;
            if (last.Length() == 0)
                m_searched.pop_back();
            count -= take;
        }
    }

    // The cursor is on the dot: cuts out the run from after the nearest start stop before it up
    // to the first end stop after it, and records what it names.
    void TakeCandidate()
    {
        std::string candidate = CutBeforeCursor();
        candidate += CutFromCursor();
        candidate = UnescapeSlashes(std::move(candidate));
        if (candidate.find_first_of("<>") == std::string::npos)
            m_found.push_back(ResolveLink(candidate, m_pageUrl));
    }

    // Removes and gives the searched text after the nearest start stop; the leading space of the
    // working text is never part of it.
    std::string CutBeforeCursor()
    {
        std::size_t spanIndex = m_searched.size();
        std::size_t keepUpTo = 1;
        while (spanIndex-- > 0) {
            const Span& span = m_searched[spanIndex];
            std::size_t at = span.end;
            while (at > span.begin && at > 1 && !IsStartStop(m_work[at - 1]))
                --at;
            if (at > span.begin) {
                keepUpTo = at;
                break;
            }
        }
        std::string cut;
        for (std::size_t k = spanIndex; k < m_searched.size(); ++k) {
            const std::size_t from = k == spanIndex ? keepUpTo : m_searched[k].begin;
            cut.append(m_work, from, m_searched[k].end - from);
        }
        m_searched.resize(spanIndex + 1);
        m_searched.back().end = keepUpTo;
        return cut;
    }

    // Removes and gives the rest up to the first end stop after the dot. Without one, the cut
    // runs to the final line feed; the line break is then whole again, so only the carriage
    // return before it is part of the candidate.
    std::string CutFromCursor()
    {
        const std::size_t finalLineFeed = m_work.size() - 1;
        std::string cut;
        std::size_t from = m_rest.back().begin;
        std::size_t at = from + 1;
        for (;;) {
            Span& span = m_rest.back();
            while (at < span.end && at < finalLineFeed && !IsEndStop(m_work[at]))
                ++at;
            cut.append(m_work, from, at - from);
            if (at < span.end) {
                span.begin = at;
                break;
            }
            m_rest.pop_back();
            from = at = m_rest.back().begin;
        }
        if (at == finalLineFeed)
            m_rest.back().begin = finalLineFeed - 1;
        return cut;
    }

    void PushSearched(Span span)
    {
        if (span.Length() == 0)
            return;
        if (!m_searched.empty() && m_searched.back().end == span.begin)
            m_searched.back().end = span.end;
        else
            m_searched.push_back(span);
    }

    void PushRest(Span span)
    {
        if (!m_rest.empty() && m_rest.back().begin == span.end)
            m_rest.back().begin = span.begin;
        else
            m_rest.push_back(span);
    }

    // The next extension searches the whole remaining text from its start again.
    void RewindCursor()
    {
        while (!m_searched.empty()) {
            PushRest(m_searched.back());
            m_searched.pop_back();
        }
    }

    const std::string m_work;
    const std::string_view m_pageUrl;
    std::string_view m_extension;
    std::vector<Span> m_searched;
    // In reverse order: back() is the span right after the cursor.
    std::vector<Span> m_rest;
    std::vector<std::string> m_found;
};

// The found URLs joined by line breaks, trimmed and split into lines again: a candidate that ran
// across a line break gives one entry per line.
std::vector<std::string_view> EntriesOf(const std::vector<std::string>& found, std::string& joined)
{
    std::size_t size = 0;
    for (const std::string& url : found)
        size += url.size() + 2;
    joined.reserve(size);
    for (std::size_t k = 0; k < found.size(); ++k) {
        if (k > 0)
            joined += "\r\n";
        joined += found[k];
    }
    const std::string_view text = Trim(joined);
    std::vector<std::string_view> entries;
    if (text.empty())
        return entries;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        entries.push_back(text.substr(lineStart, i - lineStart));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    entries.push_back(text.substr(lineStart));
    return entries;
}

std::vector<std::string_view> WithoutDuplicates(const std::vector<std::string_view>& entries)
{
    std::unordered_set<std::string_view> seen(entries.size());
    std::vector<std::string_view> unique;
    unique.reserve(entries.size());
    for (const std::string_view entry : entries) {
        if (seen.insert(entry).second)
            unique.push_back(entry);
    }
    return unique;
}

} // namespace

bool FoldedLess(std::string_view a, std::string_view b) noexcept
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::vector<std::string> FindImageReferences(std::string_view text, std::string_view pageUrl,
                                             std::string_view imageExtensions,
                                             const std::atomic<bool>& stop)
{
    if (text.empty())
        return {};
    PageSearch search(text, pageUrl);
    for (const std::string& extension : SplitExtensionList(imageExtensions)) {
        if (stop)
            break;
        search.SearchFor(extension, stop);
    }
    const std::vector<std::string> found = search.TakeFound();
    std::string joined;
    std::vector<std::string_view> entries = WithoutDuplicates(EntriesOf(found, joined));
    std::stable_sort(entries.begin(), entries.end(), FoldedLess);
    return {entries.begin(), entries.end()};
}

} // namespace zelmora
