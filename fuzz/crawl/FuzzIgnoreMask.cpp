// Input: the mask on the first line, the URL after it. Checks the error text of invalid masks and
// compares valid ones with a plain recursive matcher on short ASCII inputs.
#include "FuzzSupport.h"
#include "IgnoreMask.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zelmora::fuzz::Require;

// Both limits apply only to the match comparison, while the validity check runs on ASCII masks of
// any length. They bound the memo table to 65 * 257 = 16705 entries and the recursion to about 320
// nested steps, since each step moves forward in the mask or in the URL.
constexpr std::size_t MaxCompareUrl = 256;
constexpr std::size_t MaxCompareMask = 64;
// A mask may hold 30 runs; the start of a 31st makes it invalid.
constexpr int MaxStarRuns = 30;

constexpr char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Goes through unsigned char because a plain char may be signed, and a negative one would turn
// into a huge index.
constexpr std::size_t Code(char c)
{
    return static_cast<unsigned char>(c);
}

struct Element
{
    enum class Kind
    {
        Star,
        Any,
        Literal,
        Set
    };
    Kind kind = Kind::Literal;
    char literal = 0; // upper-cased
    bool negate = false;
    // Indexed by character code, so set() and test() throw for codes of 128 and up. The ASCII
    // checks on the mask and on the URL in the entry point must therefore come before ReadMask and
    // the matcher.
    std::bitset<128> members; // upper-cased

    bool Accepts(char c) const
    {
        switch (kind) {
        case Kind::Any:
            return true;
        case Kind::Literal:
            return Upper(c) == literal;
        case Kind::Set:
            // The inequality works as an exclusive or: for "[!a]", the URL character "a" is a
            // member and gives true != true, so it is refused, while "b" gives true != false and
            // is accepted.
            return negate != members.test(Code(Upper(c)));
        case Kind::Star:
            break;
        }
        return false;
    }
};

// Unsure: a corner of the set syntax where more than one reading is defensible (a "-" at the end
// of a set or after a range, a range running backwards); nothing is compared then.
enum class Verdict
{
    Valid,
    Invalid,
    Unsure
};

// The elements describe the whole mask only when the verdict is Valid; on any other verdict
// reading stopped early and the list is partial.
struct ReferenceMask
{
    Verdict verdict = Verdict::Valid;
    std::vector<Element> elements;
};

// Reads a set starting at the "[" at index open; gives the index of its "]" or a verdict.
Verdict ReadSet(std::string_view mask, std::size_t open, Element& set, std::size_t& close)
{
    set.kind = Element::Kind::Set;
    std::size_t i = open + 1;
    // A "!" negates only directly after the "["; further on it is an ordinary member, so "[a!]"
    // holds "A" and "!".
    if (i < mask.size() && mask[i] == '!') {
        set.negate = true;
        ++i;
    }
    bool hasMember = false;
    bool afterRange = false;
    for (; i < mask.size() && mask[i] != ']'; ++i) {
        if (mask[i] != '-') {
            set.members.set(Code(Upper(mask[i])));
            hasMember = true;
            afterRange = false;
            continue;
        }
        if (!hasMember) {
            return Verdict::Invalid; // a "-" with no character before it
        }
        // Examples are "[a-]", where no upper end follows, and "[a-c-e]", where the second "-"
        // comes straight after a finished range. In "[a-cx-z]" the "x" clears afterRange, so the
        // second range is read normally.
        if (afterRange || i + 1 >= mask.size() || mask[i + 1] == ']') {
            return Verdict::Unsure;
        }
        // The character before the "-" is a plain member here, because a missing member and a just
        // finished range have both returned above. Both ends are upper-cased before they are
        // compared, so "[a-Z]" is the range A to Z and not a backward one.
        const char first = Upper(mask[i - 1]);
        const char last = Upper(mask[i + 1]);
        if (first > last) {
            return Verdict::Unsure;
        }
        for (std::size_t c = Code(first); c <= Code(last); ++c) {
            set.members.set(c);
        }
        afterRange = true;
        // Skips the upper end, which the range has already added. In "[a-c]" the "-" at index 2
        // moves i to 3, and the loop's own step then reaches the "]" at 4.
        ++i;
    }
    // A "]" directly after "[" or "[!" closes the set at once, so "[]a]" is invalid for having no
    // members.
    if (i >= mask.size() || set.members.none()) {
        return Verdict::Invalid; // not closed, or empty
    }
    close = i;
    return Verdict::Valid;
}

// Only for ASCII masks.
ReferenceMask ReadMask(std::string_view mask)
{
    ReferenceMask result;
    int starRuns = 0;
    bool inStarRun = false;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        // A "?" is swallowed only after a star: "*?" becomes one Star and also fits an empty text,
        // while "?*" becomes Any and Star and needs at least one character.
        if (c == '*' || (c == '?' && inStarRun)) {
            // Stars in a row, and question marks among them, are one run.
            if (!inStarRun && ++starRuns > MaxStarRuns) {
                result.verdict = Verdict::Invalid;
                return result;
            }
            if (!inStarRun) {
                result.elements.push_back({.kind = Element::Kind::Star});
            }
            inStarRun = true;
            continue;
        }
        inStarRun = false;
        if (c == '?') {
            result.elements.push_back({.kind = Element::Kind::Any});
        } else if (c == '[') {
            Element set;
            std::size_t close = 0;
            result.verdict = ReadSet(mask, i, set, close);
            if (result.verdict != Verdict::Valid) {
                return result;
            }
            result.elements.push_back(set);
            // Leaves i on the "]", which the loop then steps over; a "]" met outside a set is a
            // literal.
            i = close;
        } else {
            result.elements.push_back({.kind = Element::Kind::Literal, .literal = Upper(c)});
        }
    }
    return result;
}

// Whole-url match, recursive with a memo of (element, position) so stars cannot blow it up.
class ReferenceMatcher
{
public:
    // Keeps a view and a reference, so the URL and the elements must outlive the matcher. The
    // extra row and column of the memo stand for "all elements used" and "end of the URL".
    ReferenceMatcher(std::string_view url, const std::vector<Element>& elements)
        : m_url(url), m_elements(elements), m_memo((elements.size() + 1) * (url.size() + 1), 0)
    {}

    bool Matches() { return MatchFrom(0, 0); }

private:
    // A memo entry is 0 while unknown, 1 for no match and 2 for a match. The reference into the
    // vector stays good through the recursion because the vector is never resized.
    bool MatchFrom(std::size_t e, std::size_t u)
    {
        char& memo = m_memo[e * (m_url.size() + 1) + u];
        if (memo == 0) {
            memo = Compute(e, u) ? 2 : 1;
        }
        return memo == 2;
    }

    bool Compute(std::size_t e, std::size_t u)
    {
        if (e == m_elements.size()) {
            return u == m_url.size();
        }
        const Element& element = m_elements[e];
        if (element.kind == Element::Kind::Star) {
            // A star either ends here or takes one more character and stays. Each branch raises e
            // or u, so no entry is asked for again while it is still being computed.
            return MatchFrom(e + 1, u) || (u < m_url.size() && MatchFrom(e, u + 1));
        }
        return u < m_url.size() && element.Accepts(m_url[u]) && MatchFrom(e + 1, u + 1);
    }

    std::string_view m_url;
    const std::vector<Element>& m_elements;
    std::vector<char> m_memo;
};

void CheckMessage(std::string_view url, std::string_view mask, const std::string& message)
{
    // what() is a C string: a mask with a NUL in it shows only up to there.
    if (const auto nul = mask.find('\0'); nul != std::string_view::npos) {
        Require(message == "'" + std::string(mask.substr(0, nul)),
                "error text does not begin with the mask", {{"mask", mask}, {"message", message}});
        return;
    }
    constexpr std::string_view Middle = "' is an invalid mask at (";
    Require(message.starts_with('\'') && message.find(Middle) != std::string::npos,
            "error text is not \"'<mask>' is an invalid mask at (<n>)\"",
            {{"mask", mask}, {"url", url}, {"message", message}});
    // The last "(" is taken because the mask may contain one too. For "'[' is an invalid mask at
    // (2)", open is 26 and the size 29, so one character, "2", is cut out. If nothing follows the
    // "(", the length wraps round, but substr clamps it and digits stays empty.
    const auto open = message.rfind('(');
    const std::string_view digits =
        std::string_view(message).substr(open + 1, message.size() - open - 2);
    // At most nine digits pass, so the std::stoul below cannot go out of range even where unsigned
    // long has 32 bits.
    bool allDigits = !digits.empty() && digits.size() < 10 && message.ends_with(')');
    for (const char c : digits) {
        allDigits = allDigits && c >= '0' && c <= '9';
    }
    Require(allDigits, "error text does not end in a position in parentheses",
            {{"mask", mask}, {"message", message}});
    if (!zelmora::fuzz::IsAscii(mask)) {
        return;
    }
    Require(message.starts_with("'" + std::string(mask) + std::string(Middle)),
            "error text does not quote the mask", {{"mask", mask}, {"message", message}});
    const auto position = std::stoul(std::string(digits));
    // Positions count from 1 and may point just past the end: for the two-character mask "[a", 1
    // to 3 are accepted.
    Require(position >= 1 && position <= mask.size() + 1, "error position outside the mask",
            {{"mask", mask}, {"message", message}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [mask, url] = zelmora::fuzz::SplitFirstLine(data, size);

    bool matched = false;
    bool valid = true;
    try {
        matched = zelmora::MatchesIgnoreMask(url, mask);
    } catch (const zelmora::InvalidMaskError& error) {
        valid = false;
        CheckMessage(url, mask, error.what());
    }

    if (!zelmora::fuzz::IsAscii(mask)) {
        return 0;
    }
    const ReferenceMask reference = ReadMask(mask);
    if (reference.verdict == Verdict::Unsure) {
        return 0;
    }
    Require(valid == (reference.verdict == Verdict::Valid),
            valid ? "an invalid mask was accepted" : "a valid mask was rejected",
            {{"mask", mask}, {"url", url}});
    // A rejected mask has no complete element list to match with, and a URL outside ASCII would
    // index past the member bitset.
    if (!valid || !zelmora::fuzz::IsAscii(url) || url.size() > MaxCompareUrl ||
        mask.size() > MaxCompareMask) {
        return 0;
    }
    const bool expected = ReferenceMatcher(url, reference.elements).Matches();
    Require(matched == expected,
            expected ? "the url fits the mask but was not matched"
                     : "the url does not fit the mask but was matched",
            {{"mask", mask}, {"url", url}});
    return 0;
}
