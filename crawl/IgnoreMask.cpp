#include "IgnoreMask.h"

#include "Text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zelmora {
namespace {

constexpr std::size_t MaxStarRuns = 30;

template <typename Unit> constexpr Unit UpperAscii(Unit c) noexcept
{
    return (c >= Unit('a') && c <= Unit('z')) ? static_cast<Unit>(c - Unit('a') + Unit('A')) : c;
}

template <typename Unit> struct MaskToken
{
    enum class Kind
    {
        Star,
        Literal,
        Any,
        Set
    };
    struct Range
    {
        Unit first;
        Unit last;
    };

    Kind kind = Kind::Literal;
    Unit literal{};           // upper-cased
    bool negate = false;      // "[!...]"
    std::vector<Range> set{}; // upper-cased bounds; a range may be empty

    bool Accepts(Unit c) const noexcept
    {
        const Unit upper = UpperAscii(c);
        switch (kind) {
        case Kind::Literal:
            return upper == literal;
        case Kind::Any:
            return true;
        case Kind::Set: {
            bool inSet = false;
            for (const Range& range : set)
                inSet = inSet || (range.first <= upper && upper <= range.last);
            return negate != inSet;
        }
        case Kind::Star:
            break;
        }
        return false;
    }
};

template <typename Unit> class MaskParser
{
public:
    using Token = MaskToken<Unit>;

    MaskParser(std::basic_string_view<Unit> mask, std::string_view maskText)
        : m_mask(mask), m_maskText(maskText)
    {}

    std::vector<Token> Parse()
    {
        for (std::size_t i = 0; i < m_mask.size(); ++i) {
            const Unit c = m_mask[i];
            if (c == Unit('*')) {
                m_starPending = true;
            } else if (c == Unit('?')) {
                // A "?" right after a star adds nothing: the star already covers it.
                if (!m_starPending)
                    Emit({.kind = Token::Kind::Any}, i);
            } else if (c == Unit('[')) {
                Token set{.kind = Token::Kind::Set};
                i = ParseSet(i, set);
                Emit(std::move(set), i);
            } else {
                Emit({.kind = Token::Kind::Literal, .literal = UpperAscii(c)}, i);
            }
        }
        FlushStar(m_mask.size());
        return std::move(m_tokens);
    }

private:
    [[noreturn]] void Fail(std::size_t index) const
    {
        throw InvalidMaskError(m_maskText, index + 1);
    }

    // A run of stars is counted when the element after it (or the end) is reached.
    void FlushStar(std::size_t index)
    {
        if (!m_starPending)
            return;
        if (++m_starRuns > MaxStarRuns)
            Fail(index);
        m_tokens.push_back({.kind = Token::Kind::Star});
        m_starPending = false;
    }

    void Emit(Token token, std::size_t index)
    {
        FlushStar(index);
        m_tokens.push_back(std::move(token));
    }

    // open is the index of "["; gives the index of the closing "]".
    std::size_t ParseSet(std::size_t open, Token& token)
    {
        std::size_t i = open + 1;
        if (i < m_mask.size() && m_mask[i] == Unit('!')) {
            token.negate = true;
            ++i;
        }
        // A character stands for itself unless a "-" follows it: "x-y" is x to y and nothing
        // else, so a reversed range adds nothing. A further "-" ranges from the same x again,
        // and a range takes its end as written, even a "]".
        std::optional<Unit> previous;
        std::optional<Unit> single;
        const auto commitSingle = [&] {
            if (single)
                token.set.push_back({*single, *single});
            single.reset();
        };
        for (; i < m_mask.size() && m_mask[i] != Unit(']'); ++i) {
            if (m_mask[i] == Unit('-')) {
                if (!previous)
                    Fail(i);
                if (++i == m_mask.size())
                    Fail(i);
                single.reset();
                token.set.push_back({*previous, UpperAscii(m_mask[i])});
            } else {
                commitSingle();
                previous = single = UpperAscii(m_mask[i]);
            }
        }
        commitSingle();
        const bool empty = std::none_of(token.set.begin(), token.set.end(), [](const auto& range) {
            return range.first <= range.last;
        });
        if (i == m_mask.size() || empty)
            Fail(i);
        return i;
    }

    std::basic_string_view<Unit> m_mask;
    std::string_view m_maskText;
    std::vector<Token> m_tokens;
    bool m_starPending = false;
    std::size_t m_starRuns = 0;
};

// Every token but the star matches exactly one unit, so on a mismatch it is enough to let the
// latest star take one more unit: linear in practice, never worse than text times mask.
template <typename Unit>
bool Matches(std::basic_string_view<Unit> text, const std::vector<MaskToken<Unit>>& tokens)
{
    using Kind = typename MaskToken<Unit>::Kind;
    constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starToken = None;
    std::size_t starText = 0;
    while (p < text.size()) {
        if (t < tokens.size() && tokens[t].kind == Kind::Star) {
            starToken = t++;
            starText = p;
            continue;
        }
        if (t < tokens.size() && tokens[t].Accepts(text[p])) {
            ++t;
            ++p;
            continue;
        }
        if (starToken == None)
            return false;
        t = starToken + 1;
        p = ++starText;
    }
    while (t < tokens.size() && tokens[t].kind == Kind::Star)
        ++t;
    return t == tokens.size();
}

std::string InvalidMaskMessage(std::string_view mask, std::size_t position)
{
    return "'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(position) + ")";
}

} // namespace

InvalidMaskError::InvalidMaskError(std::string_view mask, std::size_t position)
    : std::runtime_error(InvalidMaskMessage(mask, position)), m_position(position)
{}

struct IgnoreMask::Compiled
{
    bool asciiMask = false;
    std::vector<MaskToken<char>> narrow;
    std::vector<MaskToken<char16_t>> wide;
};

IgnoreMask::IgnoreMask(std::string_view mask)
{
    auto compiled = std::make_unique<Compiled>();
    // Positions and "?" count UTF-16 code units, as the mask's user sees characters; an ASCII
    // mask against an ASCII url can skip the conversion.
    compiled->asciiMask = IsAscii(mask);
    if (compiled->asciiMask)
        compiled->narrow = MaskParser<char>(mask, mask).Parse();
    const std::u16string wideMask = Utf16FromUtf8(mask);
    compiled->wide = MaskParser<char16_t>(wideMask, mask).Parse();
    m_compiled = std::move(compiled);
}

IgnoreMask::~IgnoreMask() = default;
IgnoreMask::IgnoreMask(IgnoreMask&&) noexcept = default;
IgnoreMask& IgnoreMask::operator=(IgnoreMask&&) noexcept = default;

bool IgnoreMask::Matches(std::string_view url) const
{
    if (m_compiled->asciiMask && IsAscii(url))
        return zelmora::Matches(url, m_compiled->narrow);
    const std::u16string wideUrl = Utf16FromUtf8(url);
    return zelmora::Matches(std::u16string_view(wideUrl), m_compiled->wide);
}

bool MatchesIgnoreMask(std::string_view url, std::string_view mask)
{
    return IgnoreMask(mask).Matches(url);
}

} // namespace zelmora
