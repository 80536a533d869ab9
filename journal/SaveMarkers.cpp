/*
 * Names the hidden links that mark saved images, finds them in a folder and matches each to the
 * picture it shares its data with. The constructor lists the folder once and keeps the device and
 * inode of the visible regular files; FileLinkedBy compares a marker's identity with that list.
 * Files that appear or change names afterwards are not noticed, and Remove leaves the list of
 * found markers as it was.
 */
#include "SaveMarkers.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr std::string_view MarkerPrefix = ".zelmora-saved-";

// Only plain decimal digits, as PathOf writes them: no sign, no spaces, no other ending.
std::optional<std::int64_t> PositiveNumber(std::string_view digits)
{
    // A leading zero is refused because PathOf would not write it: "007" and "7" would otherwise
    // be two names for one number.
    if (digits.empty() || digits.front() == '0')
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12.tmp" stops at the dot and is refused, as is a number too
    // large for 64 bits.
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

// unique_ptr does not call its deleter for a null pointer, so a failed opendir closes nothing.
struct DirectoryCloser
{
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

std::string SaveMarkers::PathOf(const std::string& folder, std::int64_t job, std::int64_t ordinal)
{
    return folder + "/" + std::string(MarkerPrefix) + std::to_string(job) + "-" +
           std::to_string(ordinal);
}

std::optional<SaveMarkers::Marker> SaveMarkers::Parse(std::string_view name)
{
    if (!name.starts_with(MarkerPrefix))
        return std::nullopt;
    // ".zelmora-saved-12-7" gives job 12 and ordinal 7. The first dash divides them, so "12-7-1"
    // fails on its second part, "7-1".
    const std::string_view numbers = name.substr(MarkerPrefix.size());
    const auto dash = numbers.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto job = PositiveNumber(numbers.substr(0, dash));
    const auto ordinal = PositiveNumber(numbers.substr(dash + 1));
    if (!job || !ordinal)
        return std::nullopt;
    return Marker{*job, *ordinal, std::string(name)};
}

SaveMarkers::SaveMarkers(const std::string& folder) : m_folder(folder)
{
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    // A folder that cannot be opened counts as one without markers or files.
    if (!directory)
        return;
    std::vector<std::string> visibleNames;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (auto marker = Parse(name))
            m_markers.push_back(std::move(*marker));
        else if (!name.starts_with('.'))
            visibleNames.emplace_back(name);
    }
    // Files are looked at only for markers to match: a folder of many pictures has none at most
    // job starts.
    if (m_markers.empty())
        return;
    // The folder's order is the file system's; a file linked under two names gives the first.
    std::sort(visibleNames.begin(), visibleNames.end());
    // Belongs to the open directory and is closed with it; names are looked up relative to it.
    const int descriptor = ::dirfd(directory.get());
    for (std::string& name : visibleNames) {
        struct stat status
        {
        };
        // Symbolic links are not followed, so only the file's own name can match a marker. A file
        // gone since the listing is passed over.
        if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode))
            m_files.push_back({status.st_dev, status.st_ino, std::move(name)});
    }
}

std::string SaveMarkers::FileLinkedBy(const Marker& marker) const
{
    struct stat status
    {
    };
    const std::string path = m_folder + "/" + marker.Name;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    // Inode numbers repeat from one file system to another, so the device must match as well.
    for (const FileIdentity& file : m_files) {
        if (file.Device == status.st_dev && file.Inode == status.st_ino)
            return file.Name;
    }
    return {};
}

// Takes away only the marker's name; the picture keeps its data under its other link. A marker
// already gone is no error.
void SaveMarkers::Remove(const Marker& marker) const
{
    ::unlink((m_folder + "/" + marker.Name).c_str());
}

} // namespace zelmora
