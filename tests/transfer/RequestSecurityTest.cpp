#include "CurlTestAuthorityEnvironment.h"
#include "HttpFetcher.h"
#include "LocalHttpServer.h"
#include "TemporaryFolder.h"
#include "TestCertificateAuthority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LocalHttpServer;
using testing::ProgramAuthority;
using testing::TemporaryFolder;

ImageDownloadSettings SettingsFor(const TemporaryFolder& folder)
{
    return {folder.String(), "png jpg", "Zelmora test agent/1.0", 5000, 0, {}, nullptr};
}

// The Authorization headers the server was sent, one entry per request that carried one.
std::vector<std::string> AuthorizationsSeen(const LocalHttpServer& server)
{
    std::vector<std::string> seen;
    for (const auto& request : server.Requests()) {
        const auto [first, last] = request.Headers.equal_range("Authorization");
        for (auto header = first; header != last; ++header)
            seen.push_back(request.Target + ": " + header->second);
    }
    return seen;
}

// ---- User information in a URL ----

class UserInformationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Routes().Get(R"(/page/.*)",
                              [](const httplib::Request&, httplib::Response& response) {
                                  response.set_content("page", "text/html");
                              });
        m_server.Routes().Get("/image.png",
                              [](const httplib::Request&, httplib::Response& response) {
                                  response.set_content(std::string(2000, 'i'), "image/png");
                              });
        // /to?path redirects to this server with user information, /relative?path without a host.
        m_server.Routes().Get("/to",
                              [this](const httplib::Request& request, httplib::Response& response) {
                                  response.set_redirect("http://user:pw@" + HostAndPort() +
                                                        request.params.begin()->first);
                              });
        m_server.Routes().Get("/relative",
                              [](const httplib::Request& request, httplib::Response& response) {
                                  response.set_redirect(request.params.begin()->first.substr(1));
                              });
        m_server.Start();
    }

    std::string HostAndPort() const
    {
        return m_server.Address() + ":" + std::to_string(m_server.Port());
    }

    std::string UrlWith(const std::string& userInformation, const std::string& path) const
    {
        return "http://" + userInformation + HostAndPort() + path;
    }

    LocalHttpServer m_server;
    TemporaryFolder m_folder;
};

TEST_F(UserInformationTest, NeverBecomesAnAuthorizationHeader)
{
    struct Case
    {
        std::string userInformation;
        std::string path;
    };
    const Case cases[] = {
        {"user:pw@", "/page/a"},
        {"user@", "/page/b"},
        {":pw@", "/page/c"},
        {"@", "/page/d"},
        {"us%40er:p%3Aw;x@", "/page/e?q=1"},
    };
    std::vector<std::string> expectedTargets;
    for (const auto& c : cases) {
        EXPECT_EQ(FetchPage(UrlWith(c.userInformation, c.path)), "page\r\n") << c.userInformation;
        expectedTargets.push_back(c.path);
    }

    EXPECT_EQ(m_server.Targets(), expectedTargets);
    EXPECT_THAT(AuthorizationsSeen(m_server), IsEmpty());
}

TEST_F(UserInformationTest, ImageIsRequestedWithoutItAndNamedAfterTheGivenUrl)
{
    DownloadImage(UrlWith("user:pw@", "/image.png"), SettingsFor(m_folder));

    EXPECT_THAT(m_server.Targets(), ElementsAre("/image.png"));
    EXPECT_THAT(AuthorizationsSeen(m_server), IsEmpty());
    EXPECT_THAT(m_folder.Names(), ElementsAre("image.png"));
}

TEST_F(UserInformationTest, IsLeftOffEveryRedirectHop)
{
    EXPECT_EQ(FetchPage(m_server.Url("/to?/page/after-jump")), "page\r\n");
    EXPECT_EQ(FetchPage(UrlWith("user:pw@", "/relative?/page/after-relative")), "page\r\n");
    DownloadImage(m_server.Url("/to?/image.png"), SettingsFor(m_folder));

    EXPECT_THAT(m_server.Targets(),
                ElementsAre("/to?/page/after-jump", "/page/after-jump",
                            "/relative?/page/after-relative", "/page/after-relative",
                            "/to?/image.png", "/image.png"));
    EXPECT_THAT(AuthorizationsSeen(m_server), IsEmpty());
    EXPECT_THAT(m_folder.Names(), ElementsAre("image.png"));
}

TEST_F(UserInformationTest, UrlThatLibcurlCannotReadIsRefusedUnsent)
{
    EXPECT_THROW(FetchPage(UrlWith("a@b@", "/page/x")), TransferError);
    EXPECT_THAT(m_server.Requests(), IsEmpty());
}

// ---- Verified TLS ----

enum class Certificate
{
    ForTheHost,
    ForAnotherName,
    SelfSigned
};

std::unique_ptr<LocalHttpServer> HttpsServerShowing(Certificate certificate)
{
    switch (certificate) {
    case Certificate::ForTheHost:
        return std::make_unique<LocalHttpServer>(
            ProgramAuthority().Issue({"localhost", "127.0.0.1"}));
    case Certificate::ForAnotherName:
        return std::make_unique<LocalHttpServer>(
            ProgramAuthority().Issue({"elsewhere.test", "127.0.0.2"}));
    case Certificate::SelfSigned:
        break;
    }
    return std::make_unique<LocalHttpServer>(LocalHttpServer::Security::SelfSignedTls);
}

struct TlsCase
{
    const char* Name;
    Certificate Shown;
    bool Verified;

    friend void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.Name; }
};

class VerifiedTlsTest : public ::testing::TestWithParam<TlsCase>
{
};

// The authority stands in for the system's roots: only a certificate it signed for the host
// that was asked for lets a page or an image through.
TEST_P(VerifiedTlsTest, PagesAndImagesNeedACertificateForTheirHost)
{
    const auto server = HttpsServerShowing(GetParam().Shown);
    server->Routes().Get("/page", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("secret page", "text/html");
    });
    server->Routes().Get("/image.png", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(2000, 's'), "image/png");
    });
    server->Start();
    TemporaryFolder folder;

    const std::string page = FetchPage(server->Url("/page"));
    DownloadImage(server->Url("/image.png"), SettingsFor(folder));

    if (GetParam().Verified) {
        EXPECT_EQ(page, "secret page\r\n");
        EXPECT_THAT(folder.Names(), ElementsAre("image.png"));
        EXPECT_THAT(server->Targets(), ElementsAre("/page", "/image.png"));
    } else {
        EXPECT_EQ(page, "");
        EXPECT_THAT(folder.Names(), IsEmpty());
        EXPECT_THAT(server->Requests(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, VerifiedTlsTest,
    ::testing::Values(TlsCase{"SignedForTheHost", Certificate::ForTheHost, true},
                      TlsCase{"SignedForAnotherName", Certificate::ForAnotherName, false},
                      TlsCase{"SelfSigned", Certificate::SelfSigned, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

} // namespace
} // namespace zelmora
