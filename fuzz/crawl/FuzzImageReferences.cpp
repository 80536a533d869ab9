// Input: the image extensions on the first line, the page text after it. The fast search must
// give exactly the result of the literal steps.
#include "FuzzSupport.h"
#include "ImageReferences.h"
#include "LiteralImageReferences.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& items)
{
    std::string joined;
    for (const std::string& item : items)
        joined += item + "\n";
    return joined;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto [extensions, text] = zelmora::fuzz::SplitFirstLine(data, size);
    // Pages whose length is odd are read as found on a site's root, so both kinds of base meet.
    const std::string_view pageUrl =
        text.size() % 2 == 0 ? "http://site.test/dir/page.html" : "https://site.test";
    const std::atomic<bool> noStop{false};
    const std::vector<std::string> found =
        zelmora::FindImageReferences(text, pageUrl, extensions, noStop);
    const std::vector<std::string> expected =
        zelmora::reference::LiteralImageReferences(text, pageUrl, extensions);
    zelmora::fuzz::Require(found == expected, "FindImageReferences differs from the literal steps",
                           {{"extensions", extensions},
                            {"page", text},
                            {"found", Joined(found)},
                            {"expected", Joined(expected)}});
    return 0;
}
