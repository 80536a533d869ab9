// The program as a user gets it: a prefix filled by `cmake --install`, then used from there.
#include "CliProcess.h"
#include "InstalledPaths.h"
#include "ProgramLayout.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using testing::CliProcess;
using testing::CliResult;
using testing::ReadFileBytes;
using testing::RunCli;
using testing::TemporaryFolder;
using testing::WaitUntil;

const std::string AppId = std::string(ApplicationId);

// Where PATH finds the tool, or nothing.
std::optional<fs::path> FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Width and height from a PNG's header chunk; zero when the file is no PNG.
std::pair<unsigned, unsigned> PngSize(const std::string& bytes)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    const auto be32 = [&](std::size_t at) {
        unsigned value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

// The "Key=value" lines of a desktop entry's main group.
std::map<std::string, std::string> DesktopEntryKeys(const std::string& text)
{
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos && !line.starts_with('#'))
            keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return keys;
}

// Every "--long-option" named in a text; troff writes them with escaped hyphens.
std::set<std::string> LongOptionsIn(std::string text)
{
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    std::set<std::string> options;
    const std::regex option(R"(--[a-z][a-z-]*[a-z])");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

class InstallTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(Home());
        const CliResult install =
            Run(ZELMORA_CMAKE_COMMAND, {"--install", ZELMORA_BUILD_DIR, "--prefix", Prefix()});
        ASSERT_EQ(install.Status, 0) << install.Stdout << install.Stderr;
    }

    CliResult Run(const fs::path& program, const std::vector<std::string>& arguments,
                  std::vector<std::string> environment = {}) const
    {
        CliProcess::Options options;
        options.Home = Home();
        options.Program = program;
        options.Environment = std::move(environment);
        return RunCli(arguments, options);
    }

    // What a shell command prints; for tools that read compressed pages.
    CliResult Shell(const std::string& command) const { return Run("/bin/sh", {"-c", command}); }

    std::string Prefix() const { return (m_root.Path() / "prefix").string(); }
    fs::path Installed(const fs::path& relative) const { return fs::path(Prefix()) / relative; }
    fs::path Bin() const { return Installed("bin"); }
    fs::path Home() const { return m_root.Path() / "home"; }
    fs::path Share() const { return Installed("share"); }

    TemporaryFolder m_root;
};

TEST_F(InstallTreeTest, EveryFileLandsInItsPlace)
{
    const std::vector<std::string> files = {
        "bin/zelmora",
        "bin/zelmora-cli",
        "share/zelmora/license.txt",
        "share/applications/" + AppId + ".desktop",
        "share/metainfo/" + AppId + ".metainfo.xml",
        "share/icons/hicolor/scalable/apps/" + AppId + ".svg",
        "share/man/man1/zelmora.1.gz",
        "share/man/man1/zelmora-cli.1.gz",
        "share/doc/zelmora/copyright",
        "share/doc/zelmora/changelog.gz",
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(Installed(file)));
    }
    for (const char* program : {"zelmora", "zelmora-cli"})
        EXPECT_EQ(::access((Bin() / program).c_str(), X_OK), 0) << program;
    EXPECT_EQ(ReadFileBytes(Share() / "zelmora" / "license.txt"),
              ReadFileBytes(fs::path(ZELMORA_SOURCE_DIR) / "license.txt"));
    // Nothing of the build, tests or benchmarks comes along.
    std::set<std::string> programs;
    for (const auto& entry : fs::directory_iterator(Bin()))
        programs.insert(entry.path().filename().string());
    EXPECT_EQ(programs, (std::set<std::string>{"zelmora", "zelmora-cli"}));
}

TEST_F(InstallTreeTest, TheIconIsRenderedAtEverySizeTheMenusAskFor)
{
    for (const unsigned size : {16u, 22u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        SCOPED_TRACE(folder);
        const auto [width, height] =
            PngSize(ReadFileBytes(Share() / "icons/hicolor" / folder / "apps" / (AppId + ".png")));
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
}

TEST_F(InstallTreeTest, TheMenuEntryStartsTheInstalledProgramWithTheInstalledIcon)
{
    const auto keys =
        DesktopEntryKeys(ReadFileBytes(Share() / "applications" / (AppId + ".desktop")));
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Zelmora");
    EXPECT_TRUE(fs::is_regular_file(Bin() / keys.at("Exec")));
    EXPECT_EQ(keys.at("Icon"), AppId);
    EXPECT_TRUE(fs::is_regular_file(Share() / "icons/hicolor/48x48/apps" / (AppId + ".png")));
}

TEST_F(InstallTreeTest, TheInstalledCommandLineRuns)
{
    const CliResult version = Run(Bin() / "zelmora-cli", {"--version"});
    EXPECT_EQ(version.Status, 0) << version.Stderr;
    EXPECT_EQ(version.Stdout, "zelmora-cli " ZELMORA_VERSION "\n");
}

TEST_F(InstallTreeTest, TheInstalledWindowStartsAndKeepsItsSettingsInTheUserFolder)
{
    const fs::path userFolder = Home() / ".config" / "Kestrum" / "Zelmora";
    fs::create_directories(userFolder);
    // No update check: the test never asks the maker's site.
    std::ofstream(userFolder / "update.ini", std::ios::binary) << "[Settings]\r\nShowUpdate=0\r\n";
    const fs::path runtime = m_root.Path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    CliProcess::Options options;
    options.Home = Home();
    options.Program = Bin() / "zelmora";
    options.Environment = {
        "QT_QPA_PLATFORM=offscreen", "XDG_DATA_HOME=" + (Home() / ".local/share").string(),
        "XDG_CACHE_HOME=" + (Home() / ".cache").string(), "XDG_RUNTIME_DIR=" + runtime.string()};
    CliProcess window({}, options);
    const fs::path settings = userFolder / "settings.ini";
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFileBytes(settings).find("DownloadDirectory=") != std::string::npos; },
        std::chrono::seconds(60)))
        << window.Stderr();
    // The tests may run as root, who may write into the prefix's bin folder: still not there.
    EXPECT_FALSE(fs::exists(Bin() / "settings.ini"));
    EXPECT_FALSE(fs::exists(Bin() / "chk.tmp"));
    EXPECT_NE(ReadFileBytes(settings).find("Recursive=1\r\n"), std::string::npos);

    window.Signal(SIGTERM);
    EXPECT_EQ(window.Wait(), 128 + SIGTERM) << window.Stderr();
}

TEST_F(InstallTreeTest, TheInstalledWindowFindsItsLicenceAndItsBrowserModule)
{
    const ProgramLayout layout = FindProgramLayout(Bin().string());
    EXPECT_EQ(layout.OwnFolder, "");
    EXPECT_EQ(fs::path(layout.LicenseFolder), Share() / "zelmora");
    EXPECT_TRUE(fs::is_regular_file(fs::path(layout.LicenseFolder) / "license.txt"));
    ASSERT_TRUE(fs::is_regular_file(layout.BrowserModulePath));

    // Loaded in a child of its own: the engine's libraries stay out of this process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* module = ::dlopen(layout.BrowserModulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        const bool complete = module != nullptr &&
                              ::dlsym(module, "ZelmoraBrowserVersion") != nullptr &&
                              ::dlsym(module, "ZelmoraCreateBrowser") != nullptr;
        ::_exit(complete ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(InstallTreeTest, TheMenuEntryAndTheMetainfoPassTheirValidators)
{
    const auto desktopValidator = FindTool("desktop-file-validate");
    const auto appstreamcli = FindTool("appstreamcli");
    if (!desktopValidator || !appstreamcli)
        GTEST_SKIP() << "desktop-file-validate or appstreamcli is not installed";

    const CliResult desktop =
        Run(*desktopValidator, {(Share() / "applications" / (AppId + ".desktop")).string()});
    EXPECT_EQ(desktop.Status, 0) << desktop.Stdout << desktop.Stderr;
    // Hints are advice, warnings and errors are not.
    EXPECT_EQ(desktop.Stdout.find("error"), std::string::npos) << desktop.Stdout;
    EXPECT_EQ(desktop.Stdout.find("warning"), std::string::npos) << desktop.Stdout;

    const CliResult metainfo =
        Run(*appstreamcli, {"validate", "--no-net", "--no-color",
                            (Share() / "metainfo" / (AppId + ".metainfo.xml")).string()});
    EXPECT_EQ(metainfo.Status, 0) << metainfo.Stdout << metainfo.Stderr;
    EXPECT_EQ(metainfo.Stdout.find("W: "), std::string::npos) << metainfo.Stdout;
    EXPECT_EQ(metainfo.Stdout.find("E: "), std::string::npos) << metainfo.Stdout;
}

TEST_F(InstallTreeTest, TheManualPagesFormatWithoutWarningsAndNameEveryOption)
{
    if (!FindTool("groff"))
        GTEST_SKIP() << "groff is not installed";
    for (const char* page : {"zelmora.1.gz", "zelmora-cli.1.gz"}) {
        SCOPED_TRACE(page);
        const CliResult formatted = Shell("gzip -dc '" + (Share() / "man/man1" / page).string() +
                                          "' | groff -man -ww -z -Tutf8");
        EXPECT_EQ(formatted.Status, 0);
        EXPECT_EQ(formatted.Stderr, "");
    }

    const CliResult help = Run(Bin() / "zelmora-cli", {"--help"});
    ASSERT_EQ(help.Status, 0);
    const CliResult manual =
        Shell("gzip -dc '" + (Share() / "man/man1/zelmora-cli.1.gz").string() + "'");
    ASSERT_EQ(manual.Status, 0);
    EXPECT_EQ(LongOptionsIn(manual.Stdout), LongOptionsIn(help.Stdout));
}

// Checked with lintian too when it is installed.
TEST_F(InstallTreeTest, TheDebianPackageHoldsTheTreeAndNamesWhatItNeeds)
{
    const auto dpkg = FindTool("dpkg");
    const auto dpkgDeb = FindTool("dpkg-deb");
    if (!dpkg || !dpkgDeb || !FindTool("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-dev is not installed";
    const fs::path output = m_root.Path() / "package";
    const CliResult packed =
        Run(ZELMORA_CPACK_COMMAND, {"-G", "DEB", "--config", ZELMORA_BUILD_DIR "/CPackConfig.cmake",
                                    "-B", output.string()});
    ASSERT_EQ(packed.Status, 0) << packed.Stdout << packed.Stderr;
    const std::string architecture = Run(*dpkg, {"--print-architecture"}).Stdout;
    const fs::path package = output / ("zelmora_" ZELMORA_VERSION "_" +
                                       architecture.substr(0, architecture.find('\n')) + ".deb");
    ASSERT_TRUE(fs::is_regular_file(package)) << packed.Stdout;

    const CliResult depends = Run(*dpkgDeb, {"--field", package.string(), "Depends"});
    ASSERT_EQ(depends.Status, 0) << depends.Stderr;
    // Found from the programs' libraries, and the plugins and certificates they load unlinked:
    // the thumbnails' formats among them.
    for (const char* needed :
         {"libcurl4", "libqt6widgets6", "libqt6webenginewidgets6", "libqt6webenginecore6-bin",
          "qt6-qpa-plugins", "ca-certificates", "qt6-image-formats-plugins", "libqt6svg6",
          "libheif1", "libqt6keychain1"}) {
        SCOPED_TRACE(needed);
        EXPECT_TRUE(std::regex_search(depends.Stdout,
                                      std::regex(std::string("(^|, )") + needed + "( |,|$)")));
    }

    const CliResult contents = Run(*dpkgDeb, {"--contents", package.string()});
    ASSERT_EQ(contents.Status, 0) << contents.Stderr;
    for (const std::string& file :
         {std::string("/bin/zelmora\n"), std::string("/bin/zelmora-cli\n"),
          std::string("/zelmora/zelmora_browser.so\n"), std::string("/zelmora/license.txt\n"),
          "/applications/" + AppId + ".desktop\n", "/48x48/apps/" + AppId + ".png\n",
          std::string("/man1/zelmora-cli.1.gz\n")}) {
        SCOPED_TRACE(file);
        EXPECT_NE(contents.Stdout.find(file), std::string::npos);
    }
    EXPECT_EQ(contents.Stdout.find("./usr/local/"), std::string::npos);

    const auto lintian = FindTool("lintian");
    if (!lintian)
        return;
    // A build set up for /usr/local keeps the module in lib/zelmora/, for which CPack adds
    // ldconfig calls; the package scripts/build-deb.sh makes has it in the multiarch folder.
    const CliResult lint = Run(*lintian, {"--tag-display-limit", "0", "--suppress-tags",
                                          "maintscript-calls-ldconfig", package.string()});
    EXPECT_EQ(lint.Status, 0) << lint.Stdout << lint.Stderr;
    EXPECT_EQ(lint.Stdout.find("E: "), std::string::npos) << lint.Stdout;
    EXPECT_EQ(lint.Stdout.find("W: "), std::string::npos) << lint.Stdout;
}

} // namespace
} // namespace zelmora
