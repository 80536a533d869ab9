// Input: the text of a saved file. An SVG is told the same in UTF-8 and in UTF-16 of either byte
// order after its byte-order mark, and only a text that names svg is one.
#include "SampleImages.h"
#include "SvgDocument.h"
#include "crawl/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using zelmora::fuzz::Require;

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

bool HasUtf16Mark(std::string_view text)
{
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const bool isSvg = zelmora::IsSvgDocument(input);
    if (isSvg && !HasUtf16Mark(input))
        Require(input.find("svg") != std::string_view::npos, "an SVG without svg",
                {{"input", input}});
    if (HasUtf16Mark(input))
        return 0;
    std::string_view text = input;
    if (text.starts_with(Utf8Mark))
        text.remove_prefix(Utf8Mark.size());
    // Bytes outside valid UTF-8 become U+FFFD, which decides nothing either.
    for (const bool bigEndian : {false, true}) {
        const auto utf16 = zelmora::testing::Utf16Document(text, bigEndian);
        Require(zelmora::IsSvgDocument(utf16) == isSvg, "UTF-16 decides otherwise",
                {{"input", input}, {"byte order", bigEndian ? "big-endian" : "little-endian"}});
    }
    return 0;
}
