// Input: the first bytes of a saved file. The format its signature names depends on the first
// bytes only, and the size reader of that format takes the whole input safely.
#include "ImageSignature.h"
#include "ImageSize.h"
#include "crawl/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using zelmora::fuzz::Require;

// Longer than any signature with the fields it checks (a bitmap's header size ends at 18).
constexpr std::size_t SignatureBytes = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view head(reinterpret_cast<const char*>(data), size);
    const zelmora::ImageFormat format = zelmora::FormatBySignature(head);
    Require(zelmora::FormatBySignature(head.substr(0, SignatureBytes)) == format,
            "the format depends on more than the signature", {{"head", head}});
    const auto picture = zelmora::ImageSizeOf(format, head);
    Require(!picture || (picture->Width > 0 && picture->Height > 0), "a size with a zero side",
            {{"head", head}});
    return 0;
}
