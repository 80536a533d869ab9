// The desktop's secret store as the program meets it where none runs (a bare session, a build
// machine): nothing is kept, no file takes the password instead, and no call hangs. A process of
// its own, so that nothing in it has reached a session bus before main points it nowhere.
#include "KeychainPasswordStore.h"

#include "TemporaryFolder.h"

#include <QByteArray>
#include <QCoreApplication>

#include <filesystem>
#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(KeychainPasswordStoreTest, WithoutASecretServiceThePasswordIsKeptNowhere)
{
    KeychainPasswordStore store(QStringLiteral("ZelmoraTest"));
    EXPECT_FALSE(store.Write("s3cret"));
    EXPECT_EQ(store.Read(), std::nullopt);
    store.Remove();
    EXPECT_EQ(store.Read(), std::nullopt);
    // QtKeychain's plain-text fallback would have written it under the home folder.
    const std::filesystem::path home = qgetenv("HOME").toStdString();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(testing::ReadFileBytes(entry.path()).find("s3cret"), std::string::npos)
                << entry.path();
        }
    }
}

} // namespace
} // namespace zelmora

namespace {

void PointAt(const char* variable, const std::filesystem::path& path)
{
    qputenv(variable, QByteArray::fromStdString(path.string()));
}

} // namespace

int main(int argc, char** argv)
{
    const zelmora::testing::TemporaryFolder home;
    // A bus address that leads nowhere also keeps D-Bus from starting a bus of its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArray::fromStdString("unix:path=" + (home.Path() / "no-bus").string()));
    PointAt("HOME", home.Path());
    PointAt("XDG_CONFIG_HOME", home.Path() / ".config");
    PointAt("XDG_DATA_HOME", home.Path() / ".local/share");
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrum"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelmora"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
