#include "SvgDocument.h"

#include <cstddef>
#include <string>

namespace zelmora {
namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view Utf16LeByteOrderMark = "\xFF\xFE";
constexpr std::string_view Utf16BeByteOrderMark = "\xFE\xFF";

bool IsXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A reader of the prolog that moves forward only; it ends up past the end when the text stops
// before a construct is closed.
class PrologCursor
{
public:
    explicit PrologCursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_at >= m_text.size(); }
    bool LooksAt(std::string_view start) const
    {
        return m_text.substr(Bounded()).starts_with(start);
    }
    std::string_view Rest() const { return m_text.substr(Bounded()); }

    void Skip(std::size_t count) { m_at += count; }

    void SkipSpace()
    {
        while (!AtEnd() && IsXmlSpace(m_text[m_at]))
            ++m_at;
    }

    // Moves past the next occurrence of end.
    void SkipPast(std::string_view end)
    {
        const auto found = m_text.find(end, Bounded());
        m_at = found == std::string_view::npos ? m_text.size() + 1 : found + end.size();
    }

    // A DOCTYPE's body up to its closing '>', with quoted literals and the internal subset, whose
    // comments and processing instructions may hold any character.
    void SkipDoctypeBody()
    {
        bool inSubset = false;
        while (!AtEnd()) {
            const char c = m_text[m_at];
            if (c == '"' || c == '\'') {
                ++m_at;
                SkipPast(std::string_view(&c, 1));
            } else if (inSubset && LooksAt("<!--")) {
                SkipPast("-->");
            } else if (inSubset && LooksAt("<?")) {
                SkipPast("?>");
            } else if (c == '[') {
                inSubset = true;
                ++m_at;
            } else if (c == ']') {
                inSubset = false;
                ++m_at;
            } else if (c == '>' && !inSubset) {
                ++m_at;
                return;
            } else {
                ++m_at;
            }
        }
        m_at = m_text.size() + 1;
    }

private:
    std::size_t Bounded() const { return m_at < m_text.size() ? m_at : m_text.size(); }

    std::string_view m_text;
    std::size_t m_at = 0;
};

// Moves past the XML declaration, comments, processing instructions and the DOCTYPE.
void SkipProlog(PrologCursor& cursor)
{
    for (;;) {
        cursor.SkipSpace();
        if (cursor.LooksAt("<?")) {
            cursor.SkipPast("?>");
        } else if (cursor.LooksAt("<!--")) {
            cursor.SkipPast("-->");
        } else if (cursor.LooksAt("<!DOCTYPE")) {
            cursor.Skip(9);
            cursor.SkipDoctypeBody();
        } else {
            return;
        }
    }
}

// The name that opens the element at the start of text, when it is followed by what may follow
// an element's name.
std::string_view ElementName(std::string_view text)
{
    if (!text.starts_with('<'))
        return {};
    std::size_t end = 1;
    while (end < text.size() && !IsXmlSpace(text[end]) && text[end] != '>' && text[end] != '/')
        ++end;
    if (end == text.size())
        return {};
    return text.substr(1, end - 1);
}

bool IsSvgName(std::string_view name)
{
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) {
        const auto prefix = name.substr(0, colon);
        if (prefix.empty() || prefix.find_first_of("!?") != std::string_view::npos)
            return false;
        name.remove_prefix(colon + 1);
    }
    return name == "svg";
}

// Only ASCII characters shape the prolog and the root's name, so every other UTF-16 unit stands
// as one byte that is neither ASCII nor space: the reader decides as it would on the UTF-8 text.
// An odd last byte, a unit cut in half, is left out.
std::string AsciiOfUtf16(std::string_view bytes, bool bigEndian)
{
    constexpr char OtherCharacter = '\x80';
    std::string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned unit = bigEndian ? (first << 8) | second : (second << 8) | first;
        text += unit < 0x80 ? static_cast<char>(unit) : OtherCharacter;
    }
    return text;
}

bool IsSvgRoot(std::string_view text)
{
    PrologCursor cursor(text);
    SkipProlog(cursor);
    if (cursor.AtEnd())
        return false;
    return IsSvgName(ElementName(cursor.Rest()));
}

} // namespace

bool IsSvgDocument(std::string_view text)
{
    if (text.starts_with(Utf16LeByteOrderMark))
        return IsSvgRoot(AsciiOfUtf16(text.substr(Utf16LeByteOrderMark.size()), false));
    if (text.starts_with(Utf16BeByteOrderMark))
        return IsSvgRoot(AsciiOfUtf16(text.substr(Utf16BeByteOrderMark.size()), true));
    if (text.starts_with(Utf8ByteOrderMark))
        text.remove_prefix(Utf8ByteOrderMark.size());
    return IsSvgRoot(text);
}

} // namespace zelmora
