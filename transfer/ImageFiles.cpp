/*
 * Turns an image URL into the path of a new file and answers questions about files already on
 * disk. The last URL segment becomes a file name, which is cut so that a numbered suffix still
 * fits, joined to the folder, and numbered until no file has that name. Choosing creates nothing,
 * so a name is known to be free only at the moment it is looked up. The checks on suffixed names
 * use the same splitting and numbering, so a change to the suffix format has to reach both.
 */
#include "ImageFiles.h"

#include "Text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelmora {

namespace {

constexpr std::string_view DefaultExtension = ".jpg";
constexpr char Separator = '/';

// A file name may take 255 bytes, and a " (n)" suffix with a 64-bit n takes up to 23 of them.
constexpr std::size_t MaxImageNameBytes = 255 - 23;

bool IsControlChar(char c) noexcept
{
    // Where char is signed, bytes from 128 up are negative; without the cast, every byte of a
    // multi-byte UTF-8 character would count as a control character.
    return static_cast<unsigned char>(c) < 32;
}

bool IsInvalidFileNameChar(char c) noexcept
{
    return IsControlChar(c) || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos;
}

bool IsInvalidPathChar(char c) noexcept
{
    // Lets through the slash and the other characters that only a single file name may not hold,
    // so a whole folder path can pass.
    return IsControlChar(c) || std::string_view("\"<>|").find(c) != std::string_view::npos;
}

bool HasInvalidPathChar(std::string_view text) noexcept
{
    return std::any_of(text.begin(), text.end(), IsInvalidPathChar);
}

std::string_view LastUrlSegment(std::string_view url) noexcept
{
    const auto slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

bool EndsWithExtension(std::string_view lower, std::string_view extension)
{
    // The dot keeps "jpg" from matching a name like "xjpg". The comparison is exact, so both texts
    // have to be in lower case.
    const std::string dotted = "." + std::string(extension);
    return lower.ends_with(dotted);
}

bool ContainsExtension(std::string_view lower, std::string_view extension)
{
    const std::string dotted = "." + std::string(extension);
    return lower.find(dotted) != std::string_view::npos;
}

// The longest start of the text that has at most maxBytes bytes and ends on a character
// boundary, with characters taken as Utf16Prefix takes them.
std::string_view Utf8PrefixOfBytes(std::string_view text, std::size_t maxBytes) noexcept
{
    // Every character has at least one byte and one unit, so maxBytes units is a safe start.
    std::size_t units = maxBytes;
    // With a limit of 232, a text of 100 three-byte characters has 300 bytes; units falls from 232
    // until, at 77, the prefix has 231 bytes and fits.
    std::string_view prefix = Utf16Prefix(text, units);
    while (prefix.size() > maxBytes)
        prefix = Utf16Prefix(text, --units);
    return prefix;
}

// C calls need a terminated string; a path with a NUL inside names nothing.
bool IsUsablePath(std::string_view path) noexcept
{
    return !path.empty() && path.find('\0') == std::string_view::npos;
}

// A symlink counts as a file even when dangling, so it is never written through.
bool FileEntryExists(const std::string& path) noexcept
{
    struct stat status
    {
    };
    return IsUsablePath(path) && ::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// Views into the path that was split, which has to outlive them; joined in order they give that
// path again.
struct SplitPath
{
    std::string_view folderPart;
    std::string_view base;
    std::string_view extension;
};

SplitPath SplitForSuffix(std::string_view path) noexcept
{
    const auto slash = path.rfind(Separator);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(nameStart);
    // Searched in the name alone, so a dot in a folder is no extension: "/p.d/a.b.jpg" splits into
    // "/p.d/", "a.b" and ".jpg".
    const auto dot = name.rfind('.');
    const std::size_t baseLength = dot == std::string_view::npos ? name.size() : dot;
    return {path.substr(0, nameStart), name.substr(0, baseLength), name.substr(baseLength)};
}

std::string WithSuffix(const SplitPath& parts, std::uint64_t number)
{
    std::string candidate(parts.folderPart);
    candidate += parts.base;
    candidate += " (";
    candidate += std::to_string(number);
    candidate += ')';
    candidate += parts.extension;
    return candidate;
}

// Whether candidate is one of the " (n)" names UniqueFileName makes from path.
bool IsSuffixedNameOf(std::string_view candidate, std::string_view path) noexcept
{
    const SplitPath parts = SplitForSuffix(path);
    const std::size_t stemLength = parts.folderPart.size() + parts.base.size();
    // 4 is the length of the shortest suffix, such as " (2)". Checking the length first keeps stem
    // and extension from overlapping and the later substr calls within range.
    if (candidate.size() < stemLength + 4 + parts.extension.size() ||
        candidate.substr(0, stemLength) != path.substr(0, stemLength) ||
        !candidate.ends_with(parts.extension))
        return false;
    std::string_view number = candidate.substr(stemLength);
    number.remove_suffix(parts.extension.size());
    if (!number.starts_with(" (") || !number.ends_with(')'))
        return false;
    // For "/p/a.jpg" and "/p/a (12).jpg" the middle is " (12)"; dropping two characters in front
    // and one behind leaves "12". A leading zero is refused because WithSuffix writes none.
    number = number.substr(2, number.size() - 3);
    return !number.empty() && number.front() != '0' &&
           std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string ImageFileNameFromUrl(std::string_view url, std::string_view imageExtensions)
{
    const std::string name = ReplaceInvalidFileNameChars(LastUrlSegment(url), '_');
    const std::string lower = AsciiLowerCopy(name);
    const std::vector<std::string> extensions = SplitExtensionList(imageExtensions);
    for (const auto& extension : extensions) {
        if (EndsWithExtension(lower, extension))
            return name;
    }
    // A listed extension inside the name is repeated at its end: with "png" in the list,
    // "a.png?w=9" becomes "a.png_w=9.png". The first match in list order wins.
    for (const auto& extension : extensions) {
        if (ContainsExtension(lower, extension))
            return name + "." + extension;
    }
    return name + std::string(DefaultExtension);
}

std::string ReplaceInvalidFileNameChars(std::string_view text, char replacement)
{
    std::string replaced(text);
    std::replace_if(replaced.begin(), replaced.end(), IsInvalidFileNameChar, replacement);
    return replaced;
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    if (HasInvalidPathChar(folder) || HasInvalidPathChar(name))
        throw InvalidPathError();
    std::string path(folder);
    if (!folder.ends_with(Separator))
        path += Separator;
    path += name;
    return path;
}

std::string UniqueFileName(std::string_view path)
{
    std::string candidate(path);
    if (!FileEntryExists(candidate))
        return candidate;
    // The parts view path and not candidate, which the loop overwrites.
    const SplitPath parts = SplitForSuffix(path);
    for (std::uint64_t number = 2;; ++number) {
        candidate = WithSuffix(parts, number);
        if (!FileEntryExists(candidate))
            return candidate;
    }
}

bool NamesMayMeet(std::string_view wanted, std::string_view other)
{
    return wanted == other || IsSuffixedNameOf(wanted, other) || IsSuffixedNameOf(other, wanted);
}

bool NameMayFallOnAFolder(std::string_view wanted, std::size_t takenByOthers)
{
    const SplitPath parts = SplitForSuffix(wanted);
    // Counts the free names passed so far. With takenByOthers 1 and "a.jpg" free, the count of 1
    // is not enough to stop, so "a (2).jpg" is looked at too: a folder there gives true, a free
    // name makes the count 2 and gives false. Names of existing files are passed over uncounted.
    std::size_t free = 0;
    for (std::uint64_t number = 1;; ++number) {
        const std::string candidate = number == 1 ? std::string(wanted) : WithSuffix(parts, number);
        if (IsDirectory(candidate))
            return true;
        if (!FileEntryExists(candidate) && ++free > takenByOthers)
            return false;
    }
}

std::string WantedImageFile(std::string_view url, std::string_view folder,
                            std::string_view imageExtensions)
{
    const std::string name = ImageFileNameFromUrl(url, imageExtensions);
    // Both cuts are needed: 200 units can still take 600 bytes in UTF-8.
    const std::string_view cutName =
        Utf8PrefixOfBytes(Utf16Prefix(name, MaxImageNameUnits), MaxImageNameBytes);
    return JoinPath(folder, cutName);
}

ImageFileChoice ChooseImageFile(std::string_view url, std::string_view folder,
                                std::string_view imageExtensions)
{
    ImageFileChoice choice{WantedImageFile(url, folder, imageExtensions), {}};
    choice.Chosen = UniqueFileName(choice.Wanted);
    return choice;
}

std::string ImageFilePath(std::string_view url, std::string_view folder,
                          std::string_view imageExtensions)
{
    return ChooseImageFile(url, folder, imageExtensions).Chosen;
}

std::int64_t FileSizeOf(std::string_view path)
{
    const std::string terminated(path);
    struct stat status
    {
    };
    if (!IsUsablePath(terminated) || ::stat(terminated.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

bool IsDirectory(const std::string& path) noexcept
{
    struct stat status
    {
    };
    return IsUsablePath(path) && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void DeleteIfTooSmall(std::string_view path, std::int32_t minimum)
{
    const std::int64_t size = FileSizeOf(path);
    // A size of -1 means no regular file, and nothing is deleted then. FileSizeOf follows a
    // symlink, but unlink removes the link itself and leaves its target.
    if (size >= 0 && size < static_cast<std::int64_t>(minimum))
        ::unlink(std::string(path).c_str());
}

} // namespace zelmora
