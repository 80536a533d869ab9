// Names, uniqueness and the size rule of downloaded image files. Pure file-system logic.
#pragma once

#include "ImageFate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelmora {

// What a finished image file at the given path comes to: Saved when it may stay, else why not
// (TooSmall, NoPicture, Duplicate); a file that may not stay is deleted. content is the file's
// whole content when it was small enough to be kept in memory as it was written.
using FileCheck =
    std::function<ImageFate(const std::string& path, std::optional<std::string_view> content)>;

// Files up to this size are kept in memory for their check while they are written; nearly every
// picture of a web page is smaller.
inline constexpr std::size_t CheckedContentHeldInMemory = 64 * 1024;

// A name derived from a URL is cut to this many characters (UTF-16 code units).
inline constexpr std::size_t MaxImageNameUnits = 200;

class InvalidPathError : public std::runtime_error
{
public:
    InvalidPathError() : std::runtime_error("Invalid characters in path") {}
};

// The file name for an image URL: its last segment with invalid characters replaced, given an
// extension from the list when it does not end in one. Never empty.
std::string ImageFileNameFromUrl(std::string_view url, std::string_view imageExtensions);

std::string ReplaceInvalidFileNameChars(std::string_view text, char replacement);

// folder + separator + name; throws InvalidPathError when either holds an invalid path character.
std::string JoinPath(std::string_view folder, std::string_view name);

// The first of path, "base (2).ext", "base (3).ext", ... that names no existing file. A symlink,
// even a dangling one, counts as a file; a folder does not.
std::string UniqueFileName(std::string_view path);

// Whether UniqueFileName could give the same name for both wanted paths, as it could when one is
// the other or one of its " (n)" names.
bool NamesMayMeet(std::string_view wanted, std::string_view other);

// Whether UniqueFileName(wanted) could name a folder (which the image's file can never take) once
// up to takenByOthers of the free names it would give are taken by other files.
bool NameMayFallOnAFolder(std::string_view wanted, std::size_t takenByOthers);

// Where the file of one image goes.
struct ImageFileChoice
{
    // The name derived from the URL, joined to the folder: what every " (n)" suffix is made from.
    std::string Wanted;
    // The first of Wanted and its suffixed names that was free when it was chosen.
    std::string Chosen;
};

// The name derived from an image URL, joined to the folder, before any " (n)" suffix. Throws
// InvalidPathError when the folder holds an invalid path character.
std::string WantedImageFile(std::string_view url, std::string_view folder,
                            std::string_view imageExtensions);

// The file to create for an image URL in the folder. Throws InvalidPathError when the folder
// holds an invalid path character.
ImageFileChoice ChooseImageFile(std::string_view url, std::string_view folder,
                                std::string_view imageExtensions);

// The full path of the file to create for an image URL in the folder: ChooseImageFile's Chosen.
std::string ImageFilePath(std::string_view url, std::string_view folder,
                          std::string_view imageExtensions);

// Size in bytes of the file at path (symlinks followed), or -1 when there is no regular file
// (a folder is no file).
std::int64_t FileSizeOf(std::string_view path);

// Whether path names a folder itself (a symlink to one is no folder).
bool IsDirectory(const std::string& path) noexcept;

// Deletes the file at path when it is smaller than minimum bytes; silent when that fails.
void DeleteIfTooSmall(std::string_view path, std::int32_t minimum);

} // namespace zelmora
