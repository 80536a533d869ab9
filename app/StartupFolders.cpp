#include "StartupFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelmora {
namespace {

constexpr const char* ProbeName = "chk.tmp";

std::string WithTrailingSlash(std::string folder)
{
    if (!folder.ends_with('/'))
        folder += '/';
    return folder;
}

} // namespace

bool IsFolderWritable(const std::string& folder)
{
    // An empty name would probe the root folder.
    if (folder.empty())
        return false;
    const std::string probe = WithTrailingSlash(folder) + ProbeName;
    // O_EXCL: a probe left behind by someone else is neither reused nor removed.
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::unlink(probe.c_str());
    ::close(fd);
    return true;
}

std::string ChooseSettingsFolder(const std::string& programFolder,
                                 const std::string& userConfigFolder,
                                 const std::string& companyName, const std::string& productName)
{
    if (IsFolderWritable(programFolder))
        return WithTrailingSlash(programFolder);
    // A fresh account may not have its configuration folder yet; it is private to the user.
    ::mkdir(userConfigFolder.c_str(), 0700);
    const std::string companyFolder = WithTrailingSlash(userConfigFolder) + companyName;
    ::mkdir(companyFolder.c_str(), 0777);
    const std::string productFolder = WithTrailingSlash(companyFolder) + productName;
    ::mkdir(productFolder.c_str(), 0777);
    return WithTrailingSlash(productFolder);
}

} // namespace zelmora
