// The hidden links that tell which file an image took when its fate was not written: the crawl
// links the image's file under its marker just before the file takes its own name, and the
// journal removes the marker once that image's fate is in the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace zelmora {

class SaveMarkers
{
public:
    struct Marker
    {
        std::int64_t Job = 0;
        std::int64_t Ordinal = 0;
        // Its name in the folder.
        std::string Name;
    };

    // "<folder>/.zelmora-saved-<job>-<ordinal>".
    static std::string PathOf(const std::string& folder, std::int64_t job, std::int64_t ordinal);
    // The job and ordinal of a marker's name; nothing for any other name.
    static std::optional<Marker> Parse(std::string_view name);

    // Reads the folder once: its markers and its visible regular files.
    explicit SaveMarkers(const std::string& folder);

    const std::vector<Marker>& Found() const noexcept { return m_markers; }
    // The name of the folder's visible regular file that the marker is another link of; ""
    // when there is none.
    std::string FileLinkedBy(const Marker& marker) const;
    void Remove(const Marker& marker) const;

private:
    struct FileIdentity
    {
        dev_t Device = 0;
        ino_t Inode = 0;
        std::string Name;
    };

    std::string m_folder;
    std::vector<Marker> m_markers;
    std::vector<FileIdentity> m_files;
};

} // namespace zelmora
