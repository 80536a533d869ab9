// The cutting of image candidates out of one page, extension by extension, exactly as the
// literal rules do it but in time linear in the page size.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {

// Taking a candidate only ever cuts text around the first occurrence, and everything before that
// occurrence has been searched already, so the page is kept as two stacks of spans of the text:
// the searched part before the cursor and the rest after it. A cut pops from both, and text once
// searched is never searched again except for the few characters before a cut, where the cut may
// have joined a new occurrence together.
class ImageCandidateCutter
{
public:
    // text is not empty. The rules read it led by one space that no candidate ever reaches;
    // here the space is left out, and the backward widening simply ends at the start of the text.
    ImageCandidateCutter(std::string_view text, std::string_view pageUrl,
                         std::vector<std::string> extensions);

    std::size_t ExtensionCount() const noexcept { return m_extensions.size(); }

    // Takes every occurrence of the extension with the given index, first to last, as long as
    // stop is not set.
    void SearchFor(std::size_t extensionIndex, const std::atomic<bool>& stop);

    // The found URLs in the order found, joined by CR LF.
    std::string TakeFound() { return std::move(m_found); }

private:
    // A run [begin, end) of the text that is still part of the page being searched.
    struct Span
    {
        std::size_t begin;
        std::size_t end;

        std::size_t Length() const noexcept { return end - begin; }
    };

    // An extension that can never be joined together by a cut (see CanBeJoined) is only ever
    // found where it stood in the page from the start. Those occurrences are listed for all such
    // extensions in one pass over the text, so each extension's own search only visits its own
    // occurrences instead of every dot. An empty extension matches every dot and is searched
    // dot by dot instead.
    void ListOccurrences();

    // Every cut leaves a start stop (or the start of the text) before it and an end stop or the
    // final line break after it, so only an extension holding a start stop followed by an end
    // stop or a carriage return can run across a cut.
    static bool CanBeJoined(std::string_view extension) noexcept;

    // Leaves the cursor on the dot of the next occurrence; false when there is none.
    bool FindOccurrence(bool afterCut);

    // The next listed occurrence that no cut has touched.
    bool FindListedOccurrence();
    bool ScanForOccurrence();

    // True when the extension follows the dot at position dot of the rest span spanIndex,
    // reading on into the later spans where the text was cut.
    bool ExtensionFollows(std::size_t spanIndex, std::size_t dot) const noexcept;
    bool EqualsFolded(std::size_t at, std::string_view lower) const noexcept;

    // A cut puts the searched text before it next to the rest, which can join a dot just before
    // the cut to the extension. Moves the cursor back to the first such dot.
    bool MoveCursorToJoinedOccurrence();
    std::string LastSearchedChars(std::size_t count) const;
    std::string FirstRestChars(std::size_t count) const;
    void MoveSearchedToRest(std::size_t count);

    // The cursor is on the dot: cuts out the run from after the nearest start stop before it up
    // to the first end stop after it, and records what it names.
    void TakeCandidate();

    // Removes the searched text after the nearest start stop, or all of it when there is none,
    // and appends it to cut.
    void CutBeforeCursor(std::string& cut);

    // Removes the rest up to the first end stop after the dot and appends it to cut. Without
    // one, the cut runs to the final line feed; the line break is then whole again, so only the
    // carriage return before it is part of the candidate.
    void CutFromCursor(std::string& cut);
    void AppendFound(const std::string& url);
    void PushSearched(Span span);
    void PushRest(Span span);

    // The next extension searches the whole remaining text from its start again.
    void RewindCursor();

    std::string m_uniformCopy;
    std::string_view m_work;
    const std::string_view m_pageUrl;
    const std::vector<std::string> m_extensions;
    std::vector<bool> m_listed;
    std::vector<std::vector<std::uint32_t>> m_listedOccurrences;
    std::string_view m_extension;
    const std::vector<std::uint32_t>* m_occurrences = nullptr;
    std::size_t m_nextOccurrence = 0;
    std::vector<Span> m_searched;
    // In reverse order: back() is the span right after the cursor.
    std::vector<Span> m_rest;
    std::string m_candidate;
    std::string m_found;
    std::size_t m_foundCount = 0;
};

} // namespace zelmora
