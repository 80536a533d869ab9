/*
 * Cuts the text around each dot that an image extension follows out of a page and collects the
 * links this gives. The constructor brings line ends to CR LF and lists in advance where
 * extensions occur. SearchFor then moves a cursor from one occurrence to the next, by that list or
 * by scanning, and TakeCandidate cuts around it and records the resolved link. Positions are
 * offsets into m_work, whose characters stay unchanged; a cut only shrinks or drops spans. Text
 * taken for one extension is gone for the later ones, so the order of searches affects the result.
 */
#include "ImageCandidateCutter.h"

#include "Text.h"
#include "UrlRules.h"

#include <algorithm>
#include <cstring>

namespace zelmora {
namespace {

// Characters that end the widening of an occurrence: backward, then forward.
constexpr bool IsStartStop(char c) noexcept
{
    return c == '"' || c == '\'' || c == '(' || c == '=';
}

constexpr bool IsEndStop(char c) noexcept
{
    // A space ends the run only going forward, so "my pic.jpg" in quotes is cut out whole, space
    // included.
    return c == ' ' || c == '"' || c == '\'' || c == ')' || c == '>';
}

// True when every line of the text already ends with CR LF, as decoded pages do.
bool HasUniformLines(std::string_view text) noexcept
{
    if (!text.ends_with("\r\n"))
        return false;
    for (std::size_t at = 0;;) {
        const std::size_t lineFeed = text.find('\n', at);
        const std::size_t carriageReturn = text.find('\r', at);
        if (lineFeed == std::string_view::npos)
            return carriageReturn == std::string_view::npos;
        // The next CR must stand right before the next LF, so a lone one of either kind fails.
        // Testing for 0 first keeps lineFeed - 1 from wrapping.
        if (lineFeed == 0 || carriageReturn != lineFeed - 1)
            return false;
        at = lineFeed + 1;
    }
}

// The text with every line ended by CR LF.
std::string UniformLines(std::string_view text)
{
    std::string uniform;
    uniform.reserve(text.size() + 2);
    const char* const end = text.data() + text.size();
    const char* at = text.data();
    while (at < end) {
        const auto lineEnd = std::find_if(at, end, [](char c) { return c == '\r' || c == '\n'; });
        uniform.append(at, lineEnd);
        uniform += "\r\n";
        // Only a last line without a line break gets here; it has just been given one. "a\nb"
        // becomes "a\r\nb\r\n".
        if (lineEnd == end)
            break;
        at = lineEnd + (*lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n' ? 2 : 1);
    }
    return uniform;
}

void UnescapeSlashes(std::string& candidate)
{
    const std::size_t escaped = candidate.find("\\/");
    if (escaped == std::string::npos)
        return;
    // Compacts in place: kept never runs ahead of i, so no unread character is overwritten. The
    // result is not read again, so two backslashes and a slash become one backslash and a slash.
    std::size_t kept = escaped;
    for (std::size_t i = escaped; i < candidate.size(); ++i) {
        if (candidate[i] == '\\' && i + 1 < candidate.size() && candidate[i + 1] == '/')
            ++i;
        candidate[kept++] = candidate[i];
    }
    candidate.resize(kept);
}

} // namespace

ImageCandidateCutter::ImageCandidateCutter(std::string_view text, std::string_view pageUrl,
                                           std::vector<std::string> extensions)
    : m_pageUrl(pageUrl), m_extensions(std::move(extensions))
{
    // m_work views either the caller's text or m_uniformCopy, and m_pageUrl is a view too, so both
    // arguments must outlive this object. Either way m_work ends with CR LF, which CutFromCursor
    // relies on.
    if (HasUniformLines(text)) {
        m_work = text;
    } else {
        m_uniformCopy = UniformLines(text);
        m_work = m_uniformCopy;
    }
    m_rest.push_back({0, m_work.size()});
    ListOccurrences();
}

void ImageCandidateCutter::SearchFor(std::size_t extensionIndex, const std::atomic<bool>& stop)
{
    m_extension = m_extensions[extensionIndex];
    m_occurrences = m_listed[extensionIndex] ? &m_listedOccurrences[extensionIndex] : nullptr;
    m_nextOccurrence = 0;
    bool cut = false;
    while (!stop && FindOccurrence(cut)) {
        TakeCandidate();
        cut = true;
    }
    // Runs after a stop as well, so that the spans are all back in m_rest.
    RewindCursor();
}

void ImageCandidateCutter::ListOccurrences()
{
    m_listed.assign(m_extensions.size(), false);
    m_listedOccurrences.resize(m_extensions.size());
    // Offsets are stored in 32 bits. For a larger text no extension is marked as listed, and each
    // one is searched by scanning.
    if (m_work.size() > UINT32_MAX)
        return;
    std::vector<std::vector<std::size_t>> byFirstChar(256);
    for (std::size_t k = 0; k < m_extensions.size(); ++k) {
        const std::string& extension = m_extensions[k];
        if (extension.empty() || CanBeJoined(extension))
            continue;
        m_listed[k] = true;
        byFirstChar[static_cast<unsigned char>(extension[0])].push_back(k);
    }
    const char* const begin = m_work.data();
    const char* const end = begin + m_work.size();
    for (const char* at = begin;; ++at) {
        at = static_cast<const char*>(std::memchr(at, '.', static_cast<std::size_t>(end - at)));
        if (at == nullptr || at + 1 == end)
            return;
        const auto dot = static_cast<std::size_t>(at - begin);
        for (const std::size_t k : byFirstChar[static_cast<unsigned char>(AsciiLower(at[1]))]) {
            const std::string& extension = m_extensions[k];
            // The last character of the extension is at dot + size, so that place must lie inside
            // the text. Only the text is folded to lower case, so the extensions must come in
            // lower case.
            if (dot + extension.size() < m_work.size() && EqualsFolded(dot + 1, extension))
                m_listedOccurrences[k].push_back(static_cast<std::uint32_t>(dot));
        }
    }
}

bool ImageCandidateCutter::CanBeJoined(std::string_view extension) noexcept
{
    const std::string pattern = "." + std::string(extension);
    for (std::size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (IsStartStop(pattern[i]) && (IsEndStop(pattern[i + 1]) || pattern[i + 1] == '\r'))
            return true;
    }
    return false;
}

bool ImageCandidateCutter::FindOccurrence(bool afterCut)
{
    if (m_occurrences != nullptr)
        return FindListedOccurrence();
    // A joined occurrence begins before the cursor, where ScanForOccurrence no longer looks, so it
    // has to be tried first.
    if (afterCut && MoveCursorToJoinedOccurrence())
        return true;
    return ScanForOccurrence();
}

bool ImageCandidateCutter::FindListedOccurrence()
{
    const std::vector<std::uint32_t>& occurrences = *m_occurrences;
    while (m_nextOccurrence < occurrences.size()) {
        const std::size_t dot = occurrences[m_nextOccurrence++];
        while (!m_rest.empty() && m_rest.back().end <= dot) {
            PushSearched(m_rest.back());
            m_rest.pop_back();
        }
        if (m_rest.empty())
            return false;
        Span& next = m_rest.back();
        // A dot before next.begin was cut away, and an extension reaching past next.end has lost
        // its tail; both are skipped for good. With span [100, 200), dot 150 and a three-letter
        // extension, [100, 150) becomes searched and the rest starts at 150.
        if (dot >= next.begin && dot + m_extension.size() < next.end) {
            PushSearched({next.begin, dot});
            next.begin = dot;
            return true;
        }
    }
    return false;
}

bool ImageCandidateCutter::ScanForOccurrence()
{
    while (!m_rest.empty()) {
        Span& next = m_rest.back();
        const char* const spanEnd = m_work.data() + next.end;
        for (const char* at = m_work.data() + next.begin;; ++at) {
            // After a dot in the last place the length is 0, so memchr finds nothing and the span
            // ends.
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

bool ImageCandidateCutter::ExtensionFollows(std::size_t spanIndex, std::size_t dot) const noexcept
{
    const Span* span = &m_rest[spanIndex];
    if (dot + m_extension.size() < span->end)
        return EqualsFolded(dot + 1, m_extension);
    // Reads on across the gap: with dot 8 in span [0, 10) followed by [20, 30), "jpg" is compared
    // with the characters at 9, 20 and 21.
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

bool ImageCandidateCutter::EqualsFolded(std::size_t at, std::string_view lower) const noexcept
{
    for (const char expected : lower) {
        if (AsciiLower(m_work[at++]) != expected)
            return false;
    }
    return true;
}

bool ImageCandidateCutter::MoveCursorToJoinedOccurrence()
{
    const std::size_t reach = m_extension.size();
    if (reach == 0)
        return false;
    // A dot further back than reach has its whole extension in searched text. One exactly reach
    // places back needs just one character from the rest.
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

std::string ImageCandidateCutter::LastSearchedChars(std::size_t count) const
{
    std::string chars;
    for (auto span = m_searched.rbegin(); span != m_searched.rend() && chars.size() < count;
         ++span) {
        const std::size_t take = std::min(count - chars.size(), span->Length());
        chars.insert(0, m_work.substr(span->end - take, take));
    }
    return chars;
}

std::string ImageCandidateCutter::FirstRestChars(std::size_t count) const
{
    std::string chars;
    for (auto span = m_rest.rbegin(); span != m_rest.rend() && chars.size() < count; ++span)
        chars.append(m_work.substr(span->begin, std::min(count - chars.size(), span->Length())));
    return chars;
}

void ImageCandidateCutter::MoveSearchedToRest(std::size_t count)
{
    while (count > 0) {
        Span& last = m_searched.back();
        const std::size_t take = std::min(count, last.Length());
        // Pieces go over from the cursor backward, so the earliest one ends on top of m_rest. The
        // count must not exceed the searched text.
        PushRest({last.end - take, last.end});
        last.end -= take;
        if (last.Length() == 0)
            m_searched.pop_back();
        count -= take;
    }
}

void ImageCandidateCutter::TakeCandidate()
{
    m_candidate.clear();
    CutBeforeCursor(m_candidate);
    CutFromCursor(m_candidate);
    UnescapeSlashes(m_candidate);
    // A candidate holding an angle bracket is not recorded, but its text stays cut out. A ">" can
    // only come from before the dot, as it ends the run after it.
    if (std::none_of(m_candidate.begin(), m_candidate.end(),
                     [](char c) { return c == '<' || c == '>'; }))
        AppendFound(ResolveLink(m_candidate, m_pageUrl));
}

void ImageCandidateCutter::CutBeforeCursor(std::string& cut)
{
    std::size_t spanCount = m_searched.size();
    std::size_t from = 0;
    while (spanCount > 0) {
        const Span& span = m_searched[spanCount - 1];
        std::size_t at = span.end;
        // Stops just behind the start stop, which stays in the page. In <img src="a.jpg"> the dot
        // is at 11 and the quote at 9, so from is 10 and the searched span shrinks to [0, 10).
        while (at > span.begin && !IsStartStop(m_work[at - 1]))
            --at;
        if (at > span.begin) {
            from = at;
            break;
        }
        --spanCount;
    }
    if (spanCount > 0) {
        Span& stopSpan = m_searched[spanCount - 1];
        cut.append(m_work.substr(from, stopSpan.end - from));
        stopSpan.end = from;
    }
    // Spans after the one with the stop hold no stop, so they are taken whole, in text order,
    // before the resize drops them.
    for (std::size_t k = spanCount; k < m_searched.size(); ++k)
        cut.append(m_work.substr(m_searched[k].begin, m_searched[k].Length()));
    m_searched.resize(spanCount);
}

void ImageCandidateCutter::CutFromCursor(std::string& cut)
{
    const std::size_t finalLineFeed = m_work.size() - 1;
    std::size_t from = m_rest.back().begin;
    std::size_t at = from + 1;
    for (;;) {
        Span& span = m_rest.back();
        while (at < span.end && at < finalLineFeed && !IsEndStop(m_work[at]))
            ++at;
        cut.append(m_work.substr(from, at - from));
        if (at < span.end) {
            span.begin = at;
            break;
        }
        // Another span must follow, since the final line feed is never cut. Its first character
        // may itself be an end stop, so at starts on it, not behind it.
        m_rest.pop_back();
        from = at = m_rest.back().begin;
    }
    // Puts the CR back in the page though the candidate has it too: "x.jpg\r\n" gives "x.jpg\r",
    // and the rest starts at 5, not 6.
    if (at == finalLineFeed)
        m_rest.back().begin = finalLineFeed - 1;
}

void ImageCandidateCutter::AppendFound(const std::string& url)
{
    // Room for about as much as the page itself; untouched room costs no memory.
    if (m_found.empty())
        m_found.reserve(m_work.size());
    // Counts the entries instead of testing m_found, so an empty first URL still gets its
    // separator.
    if (m_foundCount++ > 0)
        m_found += "\r\n";
    m_found += url;
}

void ImageCandidateCutter::PushSearched(Span span)
{
    if (span.Length() == 0)
        return;
    // Spans that touch have no cut between them and are merged again; a gap marks removed text and
    // must remain.
    if (!m_searched.empty() && m_searched.back().end == span.begin)
        m_searched.back().end = span.end;
    else
        m_searched.push_back(span);
}

void ImageCandidateCutter::PushRest(Span span)
{
    if (!m_rest.empty() && m_rest.back().begin == span.end)
        m_rest.back().begin = span.begin;
    else
        m_rest.push_back(span);
}

void ImageCandidateCutter::RewindCursor()
{
    // Popping the latest span first leaves the earliest on top of m_rest, where the next search
    // begins.
    while (!m_searched.empty()) {
        PushRest(m_searched.back());
        m_searched.pop_back();
    }
}

} // namespace zelmora
