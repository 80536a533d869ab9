/*
 * Recognises picture formats by comparing fixed bytes at fixed offsets. FormatBySignature asks one
 * tester after another and returns the first match, or Unknown. Reads outside At come after a
 * length test, so a short or empty head simply matches nothing.
 */
#include "ImageSignature.h"

#include <array>
#include <cstdint>

namespace zelmora {
namespace {

using namespace std::string_view_literals;

// The length is tested first because substr throws when offset lies past the end, which would
// terminate the program in a noexcept function.
bool At(std::string_view head, std::size_t offset, std::string_view bytes) noexcept
{
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// The caller must make sure that head holds four bytes from offset. The bytes 28 00 00 00 give 40.
std::uint32_t LittleEndian32(std::string_view head, std::size_t offset) noexcept
{
    std::uint32_t value = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(head[offset + i]))
                 << (8 * i);
    return value;
}

// A PNG names its header chunk right after the signature.
bool IsPng(std::string_view head) noexcept
{
    return At(head, 0, "\x89PNG\r\n\x1A\n"sv) && At(head, 12, "IHDR");
}

bool IsJpeg(std::string_view head) noexcept
{
    return At(head, 0, "\xFF\xD8\xFF"sv);
}

bool IsGif(std::string_view head) noexcept
{
    return At(head, 0, "GIF87a") || At(head, 0, "GIF89a");
}

bool IsWebP(std::string_view head) noexcept
{
    // Bytes 4 to 7 hold the RIFF size, which differs from file to file and is not compared.
    return At(head, 0, "RIFF") && At(head, 8, "WEBP");
}

// "BM" alone starts much that is no picture: the size of the header that follows must be one a
// bitmap has.
bool IsBmp(std::string_view head) noexcept
{
    // The header size takes up bytes 14 to 17, so 18 bytes must be there before it is read.
    if (!At(head, 0, "BM") || head.size() < 18)
        return false;
    constexpr std::array<std::uint32_t, 7> headerSizes = {12, 40, 52, 56, 64, 108, 124};
    const std::uint32_t size = LittleEndian32(head, 14);
    for (const std::uint32_t known : headerSizes) {
        if (size == known)
            return true;
    }
    return false;
}

bool IsTiff(std::string_view head) noexcept
{
    // The sv suffix keeps the zero byte in the literal; as a plain C string it would end there and
    // compare fewer bytes.
    return At(head, 0, "II*\0"sv) || At(head, 0, "MM\0*"sv);
}

// A reserved zero, type 1 and at least one picture.
bool IsIco(std::string_view head) noexcept
{
    return At(head, 0, "\0\0\1\0"sv) && head.size() >= 6 && (head[4] != 0 || head[5] != 0);
}

bool IsHeif(std::string_view head) noexcept
{
    // The box size comes before its name, so the name is at 4 and the major brand at 8.
    if (!At(head, 4, "ftyp"))
        return false;
    constexpr std::array<std::string_view, 8> brands = {"avif", "avis", "heic", "heix",
                                                        "heim", "heis", "mif1", "msf1"};
    for (const std::string_view brand : brands) {
        if (At(head, 8, brand))
            return true;
    }
    return false;
}

} // namespace

ImageFormat FormatBySignature(std::string_view head) noexcept
{
    if (IsJpeg(head))
        return ImageFormat::Jpeg;
    if (IsPng(head))
        return ImageFormat::Png;
    if (IsGif(head))
        return ImageFormat::Gif;
    if (IsWebP(head))
        return ImageFormat::WebP;
    if (IsBmp(head))
        return ImageFormat::Bmp;
    if (IsTiff(head))
        return ImageFormat::Tiff;
    if (IsIco(head))
        return ImageFormat::Ico;
    if (IsHeif(head))
        return ImageFormat::Heif;
    return ImageFormat::Unknown;
}

} // namespace zelmora
