/*
 * Turns a data URI into an image file: the name comes from the media type and the source's index,
 * the bytes from the base64 text after the comma. SaveInlineImage ties the steps together and
 * reports a name, write or close failure as an exception.
 */
#include "InlineImages.h"

#include "FileErrors.h"
#include "HttpFetcher.h"
#include "ImageFiles.h"
#include "NewImageFile.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace zelmora {
namespace {

// 11, the offset at which the image type begins.
constexpr std::size_t DataImagePrefixLength = std::string_view("data:image/").size();
constexpr std::int8_t NotBase64 = -1;

constexpr std::array<std::int8_t, 256> MakeBase64Values()
{
    std::array<std::int8_t, 256> values{};
    // Must come before the alphabet is entered: 0 is the value of "A", so a zeroed table would
    // take every foreign character for an "A".
    values.fill(NotBase64);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> Base64Values = MakeBase64Values();

std::string SystemReason(int error)
{
    return std::strerror(error);
}

} // namespace

// "data:image/png;base64,..." with index 3 has its semicolon at 14, so the 3 characters from 11 on
// give "img_3.png". Without a semicolon the extension stays ".jpg".
std::string DataImageFileName(std::string_view source, std::size_t index)
{
    std::string extension = ".jpg";
    const auto semicolon = source.find(';');
    if (semicolon != std::string_view::npos) {
        extension = ".";
        // With a semicolon before position 11 the unsigned subtraction would wrap round; the
        // extension is then a bare ".".
        if (semicolon > DataImagePrefixLength)
            extension += source.substr(DataImagePrefixLength, semicolon - DataImagePrefixLength);
        if (extension == ".jpeg")
            extension = ".jpg";
        // A "/" or the like must not lead the file out of the download folder.
        extension = ReplaceInvalidFileNameChars(extension, '_');
    }
    return "img_" + std::to_string(index) + extension;
}

// The result is a view into source and is valid only as long as the text behind it.
std::string_view DataImagePayload(std::string_view source)
{
    const auto comma = source.find(',');
    return comma == std::string_view::npos ? source : source.substr(comma + 1);
}

// Each kept character adds 6 bits to group, and four of them make 24 bits, or three bytes. "TWFu"
// has the values 19, 22, 5 and 46, which join to 0x4D616E, the bytes of "Man".
std::string DecodeSkippingBase64(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int kept = 0;
    for (const char c : text) {
        const std::int8_t value = Base64Values[static_cast<unsigned char>(c)];
        // Skipped characters leave group and kept alone, so a line break inside a group of four
        // does no harm.
        if (value == NotBase64)
            continue;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        if (++kept == 4) {
            bytes += static_cast<char>((group >> 16) & 0xFF);
            bytes += static_cast<char>((group >> 8) & 0xFF);
            bytes += static_cast<char>(group & 0xFF);
            group = 0;
            kept = 0;
        }
    }
    // A short last group still carries whole bytes: 2 characters give 1, 3 give 2.
    if (kept == 2) {
        // Of 12 bits the low 4 are padding: "TQ" gives 1232, and 1232 >> 4 is 77, "M".
        bytes += static_cast<char>((group >> 4) & 0xFF);
    } else if (kept == 3) {
        // Of 18 bits the low 2 are padding: "TWE" gives the two bytes "Ma".
        bytes += static_cast<char>((group >> 10) & 0xFF);
        bytes += static_cast<char>((group >> 2) & 0xFF);
    }
    return bytes;
}

std::string SaveInlineImage(std::string_view source, std::size_t index, const std::string& folder)
{
    const std::string bytes = DecodeSkippingBase64(DataImagePayload(source));
    ImageFileChoice choice;
    try {
        choice.Wanted = JoinPath(folder, DataImageFileName(source, index));
    } catch (const InvalidPathError& error) {
        // Callers handle one kind of failure for a file that cannot be made.
        throw TransferError("Cannot create file in folder \"" + folder + "\". " + error.what());
    }
    choice.Chosen = UniqueFileName(choice.Wanted);
    NewImageFile file(choice);

    const int writeError = file.Write(bytes);
    // Finish runs after a failed write too and is told of it by its first argument. The write
    // error is reported first, as it came first.
    const int closeError = file.Finish(writeError == 0, 0);
    if (writeError != 0)
        throw CannotWriteFile(file.Path(), writeError);
    if (closeError != 0)
        throw TransferError("Cannot close file \"" + file.Path() + "\". " +
                            SystemReason(closeError));
    return file.Path();
}

} // namespace zelmora
