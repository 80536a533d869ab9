// A real small file system (tmpfs) mounted for a test, where the test may mount one (as root).
#pragma once

#include <filesystem>
#include <string>
#include <sys/mount.h>

namespace zelmora::testing {

class SmallDisk
{
public:
    // Mounts a file system of the given size ("1m") at the folder at, made when missing.
    SmallDisk(const std::filesystem::path& at, const std::string& size) : m_at(at)
    {
        std::filesystem::create_directories(at);
        const std::string options = "size=" + size + ",mode=0700";
        m_mounted = ::mount("zelmora-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False where the test may not mount one: errno says why.
    bool Mounted() const noexcept { return m_mounted; }

private:
    std::filesystem::path m_at;
    bool m_mounted = false;
};

} // namespace zelmora::testing
