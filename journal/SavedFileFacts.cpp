/*
 * Reads a saved file's size, hash and pixel dimensions. Without a size nothing more is read; after
 * that, hash and dimensions are found separately, so either can be missing while the other is set.
 */
#include "SavedFileFacts.h"

#include "ContentHash.h"
#include "FileHead.h"
#include "ImageSignature.h"
#include "ImageSize.h"

#include <sys/stat.h>

namespace zelmora {
namespace {

// Two digits per byte, the high half first: 0x3A gives "3a".
std::string HexOf(const ContentHash& hash)
{
    constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(hash.size() * 2);
    for (const unsigned char byte : hash) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    return hex;
}

std::optional<std::int64_t> SizeOf(const std::string& path)
{
    struct stat status
    {
    };
    // stat follows symbolic links, so the size is the target's; a directory or device counts as no
    // file.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(status.st_size);
}

} // namespace

SavedFileFacts SavedFileFacts::Of(const std::string& path)
{
    SavedFileFacts facts;
    facts.Bytes = SizeOf(path);
    if (!facts.Bytes)
        return facts;
    const std::string head = ReadFileHead(path);
    // Most pictures fit in their head: one read serves both.
    const bool headIsWhole = !head.empty() && static_cast<std::int64_t>(head.size()) == *facts.Bytes;
    // An empty head may mean an empty file or a failed read, so that case is left to
    // HashFileContent.
    if (const auto hash = headIsWhole ? HashContent(head) : HashFileContent(path))
        facts.Sha256 = HexOf(*hash);
    if (const auto size = ImageSizeOf(FormatBySignature(head), head)) {
        facts.Width = size->Width;
        facts.Height = size->Height;
    }
    return facts;
}

} // namespace zelmora
