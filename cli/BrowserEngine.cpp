/*
 * Loads the browser module with dlopen, finds an entry point in it by name, and runs a job through
 * that. The constructor leaves m_run set or throws, so Run calls it without a test. Two static
 * helpers work out the module's path from the running executable, and the profile's folder from
 * environment variables.
 */
#include "BrowserEngine.h"

#include "ProgramLayout.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <system_error>

namespace zelmora {
namespace {

std::string LoaderError()
{
    // dlerror gives the latest failure once and then clears it, so this has to run right after the
    // dlopen or dlsym that failed.
    const char* reason = ::dlerror();
    return reason != nullptr ? reason : "unknown reason";
}

std::string ExecutableFolder()
{
    std::error_code error;
    // On Linux this link names the running binary, whatever the working folder or argv[0] say.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw BrowserEngineError("cannot find the program's own folder: " + error.message());
    return executable.parent_path().string();
}

std::string EnvironmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

BrowserEngine::BrowserEngine(const std::string& modulePath)
{
    // The toolkit's libraries come with the module; they stay for the process's life.
    void* const module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        throw BrowserEngineError(LoaderError());
    m_run = reinterpret_cast<ZelmoraRunWithRendererFunction>(
        ::dlsym(module, RunWithRendererEntryPoint));
    if (m_run == nullptr)
        throw BrowserEngineError(LoaderError());
}

std::string BrowserEngine::ModulePathOfThisProgram()
{
    return FindProgramLayout(ExecutableFolder()).BrowserModulePath;
}

std::string BrowserEngine::UserDataFolder()
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    std::filesystem::path dataHome = EnvironmentValue("XDG_DATA_HOME");
    if (!dataHome.is_absolute())
        dataHome = std::filesystem::path(EnvironmentValue("HOME")) / ".local" / "share";
    return (dataHome / "Kestrum" / "Zelmora" / "CommandLineBrowser").string();
}

int BrowserEngine::Run(const RendererHostRequest& request) const
{
    int result = 0;
    std::string error;
    // On false, error holds the reason and result means nothing.
    if (!m_run(request, result, error))
        throw BrowserEngineError(error);
    return result;
}

} // namespace zelmora
