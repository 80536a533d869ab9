#include "SvgDocument.h"

#include "SampleImages.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelmora {
namespace {

using testing::Svg;
using testing::SvgEntityBomb;
using testing::SvgNamespace;
using testing::Utf16Document;
using namespace std::string_literals;

struct SvgCase
{
    const char* Name;
    std::string Text;
    bool IsSvg;
};

const SvgCase SvgCases[] = {
    {"bare root", Svg(), true},
    {"root followed by a line break", "<svg\n" + SvgNamespace + "/>", true},
    {"empty root element", "<svg/>", true},
    {"leading white space", "\r\n\t <svg>", true},
    {"byte order mark and declaration",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Svg(), true},
    {"comments and a style sheet instruction",
     "<!-- made by hand <svg> --><?xml-stylesheet href=\"a.css\"?>\n<!---->" + Svg(), true},
    {"public DOCTYPE with '>' nowhere unquoted",
     "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
     "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
         Svg(),
     true},
    {"internal subset holding ']' and '>' in literals, comments and instructions",
     "<!DOCTYPE svg [ <!ENTITY a \"]><html>\"> <!-- ]> --> <?pi ]> ?> <!ENTITY b '>'> ]>" + Svg(),
     true},
    {"namespace prefix", "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"></svg:svg>", true},
    {"entity bomb, never expanded", SvgEntityBomb(), true},
    {"empty text", "", false},
    {"HTML page holding an inline picture", "<!DOCTYPE html><html><body><svg></svg></body></html>",
     false},
    {"plain text", "Not Found: svg", false},
    {"longer name", "<svgx>", false},
    {"other case", "<SVG>", false},
    {"empty prefix", "<:svg>", false},
    {"other local name under the prefix", "<svg:g>", false},
    {"root only inside a comment", "<!-- <svg> --><html/>", false},
    {"unclosed comment", "<!-- <svg>", false},
    {"unclosed DOCTYPE", "<!DOCTYPE svg [ <!ENTITY a \"x\"> <svg>", false},
    {"unclosed literal in the DOCTYPE", "<!DOCTYPE svg \"<svg>", false},
    {"cut off after the name", "<?xml version=\"1.0\"?><svg", false},
    {"declaration only", "<?xml version=\"1.0\"?>", false},
    {"entity bomb with another root",
     SvgEntityBomb().substr(0, SvgEntityBomb().find("<svg")) + "<html/>", false},
};

TEST(SvgDocumentTest, TellsTheRootElementFromTheProlog)
{
    for (const auto& svgCase : SvgCases)
        EXPECT_EQ(IsSvgDocument(svgCase.Text), svgCase.IsSvg) << svgCase.Name;
}

std::string WithoutUtf8Mark(std::string text)
{
    return text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
}

// Each document decides the same in either UTF-16 byte order.
TEST(SvgDocumentTest, ReadsUtf16DocumentsByTheirByteOrderMark)
{
    const SvgCase moreCases[] = {
        {"characters beyond ASCII in a comment and an attribute",
         "<!-- \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 --><svg title=\"\xE2\x82\xAC\"/>", true},
        {"prefix beyond ASCII", "<\xD0\xB6:svg/>", true},
        {"local name beyond ASCII", "<svg\xC3\xA9/>", false},
    };
    for (const auto cases :
         {std::span<const SvgCase>(SvgCases), std::span<const SvgCase>(moreCases)}) {
        for (const auto& svgCase : cases) {
            const std::string text = WithoutUtf8Mark(svgCase.Text);
            EXPECT_EQ(IsSvgDocument(Utf16Document(text, false)), svgCase.IsSvg)
                << svgCase.Name << " in UTF-16 LE";
            EXPECT_EQ(IsSvgDocument(Utf16Document(text, true)), svgCase.IsSvg)
                << svgCase.Name << " in UTF-16 BE";
        }
    }
}

// No cut of a document may read past its end or be taken for an SVG before its root's name ends.
TEST(SvgDocumentTest, EveryCutOfAPrologIsSafe)
{
    const std::string document = SvgEntityBomb();
    const auto nameEnd = document.find("<svg") + 4;
    for (std::size_t length = 0; length <= document.size(); ++length)
        EXPECT_EQ(IsSvgDocument(document.substr(0, length)), length > nameEnd) << length;
}

// The same in UTF-16, cut inside a unit too; each cut in a heap block of its own length.
TEST(SvgDocumentTest, EveryCutOfAUtf16PrologIsSafe)
{
    const std::string document = Utf16Document(SvgEntityBomb(), false);
    const auto nameEnd = 2 * (SvgEntityBomb().find("<svg") + 4) + 2;
    for (std::size_t length = 0; length <= document.size(); ++length) {
        const std::vector<char> cut(document.begin(),
                                    document.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(IsSvgDocument(std::string_view(cut.data(), cut.size())), length > nameEnd + 1)
            << length;
    }
}

} // namespace
} // namespace zelmora
