// A fresh folder under the system's temporary directory, removed with everything in it.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace zelmora::testing {

// A whole file as bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // An empty or unopened file puts no characters into content, so str() still gives an empty
    // string.
    content << file.rdbuf();
    return content.str();
}

// Replaces whatever the file held. The stream is a temporary that closes at the end of its
// statement, so a reader opening the file next sees the bytes.
inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        std::random_device seed;
        const auto base = std::filesystem::temp_directory_path();
        // create_directory gives false when the name already exists, so another number is drawn
        // and the folder is new to this object; other failures throw.
        do {
            m_path = base / ("zelmora-test-" + std::to_string(seed()));
        } while (!std::filesystem::create_directory(m_path));
    }
    ~TemporaryFolder()
    {
        // With an error code remove_all reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the same folder a second time, while the other object may still use it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string String() const { return m_path.string(); }

    // The names of the entries, sorted.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        // Goes one level deep: a subfolder counts by its name and its content is not listed.
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

    std::string Read(const std::string& name) const { return ReadFileBytes(m_path / name); }

    void Write(const std::string& name, const std::string& content) const
    {
        WriteFileBytes(m_path / name, content);
    }

private:
    std::filesystem::path m_path;
};

} // namespace zelmora::testing
