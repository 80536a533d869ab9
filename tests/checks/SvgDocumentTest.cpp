#include "SvgDocument.h"

#include "SampleImages.h"

#include <gtest/gtest.h>
#include <string>

namespace zelmora {
namespace {

using testing::Svg;
using testing::SvgEntityBomb;
using testing::SvgNamespace;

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

// No cut of a document may read past its end or be taken for an SVG before its root's name ends.
TEST(SvgDocumentTest, EveryCutOfAPrologIsSafe)
{
    const std::string document = SvgEntityBomb();
    const auto nameEnd = document.find("<svg") + 4;
    for (std::size_t length = 0; length <= document.size(); ++length)
        EXPECT_EQ(IsSvgDocument(document.substr(0, length)), length > nameEnd) << length;
}

} // namespace
} // namespace zelmora
