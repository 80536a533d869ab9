/*
 * Tests the posting of forms to the maker's host, from the encoding of the body to the choice
 * between HTTPS and plain HTTP. FormBody, ReplyLines, TagValue and DecodeReply are checked with
 * tables alone. PostForm and MakerRequest talk to real local servers: a test registers its answers
 * on a MakerServer, starts it, makes the request, and then compares the result and the recorded
 * posts. PostForm makes one attempt at a full URL, while MakerRequest takes a host and tries HTTPS
 * before plain HTTP, so many tests count posts to see which side was reached.
 */
#include "MakerRequest.h"

#include "CurlTestAuthorityEnvironment.h"
#include "DualProtocolPort.h"
#include "LocalHttpServer.h"
#include "TestCertificateAuthority.h"
#include "TinyProxy.h"

#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zelmora {
namespace {

using namespace std::chrono_literals;
using testing::DualProtocolPort;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LocalHttpServer;
using testing::ProgramAuthority;
using testing::TlsIdentity;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// What a test server saw of the posts it answered.
struct Post
{
    std::string Target;
    std::string Body;
    httplib::Headers Headers;
};

// A local server that remembers its posts. Its handlers run while the test's own thread is busy
// with the request, so the list is shared and guarded by the mutex.
class MakerServer
{
public:
    explicit MakerServer(LocalHttpServer::Security security = LocalHttpServer::Security::Plain)
        : m_server(security)
    {}
    explicit MakerServer(const TlsIdentity& identity) : m_server(identity) {}

    // Answers every post to path with the given status, body and content type. The body is read
    // raw: the server's own form parsing would refuse large bodies.
    void Answer(const std::string& path, int status, std::string body,
                std::string type = "text/plain")
    {
        // Status, body and type are captured by copy because the handler runs long after this call
        // has returned. It also keeps a pointer to this object, which therefore has to stay where
        // it is.
        m_server.Routes().Post(path, [=, this](const httplib::Request& request,
                                               httplib::Response& response,
                                               const httplib::ContentReader& reader) {
            // Recording comes before the response, so once a client has its reply the post is
            // already in the list and the test can read it without waiting.
            Record(request, reader);
            response.status = status;
            response.set_content(body, type);
        });
    }

    // Takes the post and answers nothing until the server stops.
    void Stall(const std::string& path)
    {
        m_server.Routes().Post(path, [this](const httplib::Request& request, httplib::Response&,
                                            const httplib::ContentReader& reader) {
            Record(request, reader);
            // Far longer than the time-outs the tests pass, so the client gives up first. The post
            // is already recorded and counts although it gets no answer.
            m_server.Pause(10min);
        });
    }

    void Start() { m_server.Start(); }
    // Host and port without a scheme, since MakerRequest puts both schemes before the same host.
    std::string Host() const { return m_server.Address() + ":" + std::to_string(m_server.Port()); }
    std::string Url(std::string_view path) const { return m_server.Url(path); }
    LocalHttpServer& Server() { return m_server; }

    std::vector<Post> Posts() const
    {
        // Gives a copy made under the lock, so callers can walk through it while handlers still
        // add posts.
        const std::lock_guard lock(m_mutex);
        return m_posts;
    }

private:
    void Record(const httplib::Request& request, const httplib::ContentReader& reader)
    {
        std::string body;
        // The body may come in several pieces. Returning true asks for the next one, and false
        // would break off the reading.
        reader([&](const char* data, std::size_t length) {
            body.append(data, length);
            return true;
        });
        // Locked only after the body has been read, so a slow upload does not hold up Posts or
        // other handlers.
        const std::lock_guard lock(m_mutex);
        m_posts.push_back({request.target, std::move(body), request.headers});
    }

    // Mutable so that the const method Posts can lock it.
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
    // Last, so it is stopped first: its handlers record posts until then.
    LocalHttpServer m_server;
};

std::string HeaderOf(const Post& post, const std::string& name)
{
    // The header map ignores case in names. The marker for a missing header keeps it apart from
    // one that is present but empty.
    const auto found = post.Headers.find(name);
    return found == post.Headers.end() ? "<none>" : found->second;
}

template <typename Call> double SecondsOf(Call&& call)
{
    // The steady clock is not moved by changes to the system time, so the measured span cannot
    // shrink or jump.
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The form body ----

struct BodyCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    const char* Name;
    Lines Input;
    std::string Expected;
};

class FormBodyTest : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(FormBodyTest, EncodesEachPairInOrder)
{
    EXPECT_EQ(FormBody(GetParam().Input), GetParam().Expected);
}

// Letters, digits and the signs * - . _ stay, a blank becomes a plus, and each other byte becomes
// a percent sign with two upper-case hex digits. A pair is written with its equals sign even when
// there is none in the line, so an empty line gives a lone "=". The last row passes the length 5
// because the text would otherwise end before its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Lines, FormBodyTest,
    ::testing::Values(
        BodyCase{"Empty", {}, ""},
        BodyCase{"Plain", {"cmd=check", "version=3.4"}, "cmd=check&version=3.4"},
        BodyCase{"SpacesBecomePlus", {"appname=Kestrum - Zelmora"}, "appname=Kestrum+-+Zelmora"},
        BodyCase{"SplitAtTheFirstEqualsOnly", {"a=b=c"}, "a=b%3Dc"},
        BodyCase{"LineWithoutEquals", {"alone", "x=1"}, "alone=&x=1"},
        BodyCase{"EmptyNameOrValue", {"=v", "n=", ""}, "=v&n=&="},
        BodyCase{"KeptSigns", {"k=AZaz09*-._"}, "k=AZaz09*-._"},
        BodyCase{"ReservedSigns",
                 {"k=&+%/?#~!'()@:;,\"<>"},
                 "k=%26%2B%25%2F%3F%23%7E%21%27%28%29%40%3A%3B%2C%22%3C%3E"},
        BodyCase{"NameEncodedToo", {"a b&c=d"}, "a+b%26c=d"},
        BodyCase{"LineBreaks",
                 {"feedback=I like it!\rword\r\nnext"},
                 "feedback=I+like+it%21%0Dword%0D%0Anext"},
        BodyCase{"Utf8Bytes",
                 {"t=\xC3\xA7\xC3\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
                 "t=%C3%A7%C3%BC+%E2%82%AC+%F0%9F%98%80"},
        BodyCase{"ControlAndNul", {std::string("t=\t\x01\0", 5)}, "t=%09%01%00"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// ---- Reply lines and tags ----

struct LinesCase
{
    const char* Name;
    std::string Reply;
    Lines Expected;
};

class ReplyLinesTest : public ::testing::TestWithParam<LinesCase>
{
};

TEST_P(ReplyLinesTest, SplitsAtEveryKindOfBreak)
{
    EXPECT_EQ(ReplyLines(GetParam().Reply), GetParam().Expected);
}

// A break ends a line and does not separate two, so a trailing one adds nothing and "\r\n\r" gives
// two empty lines. CR followed by LF is a single break, but LF followed by CR is two.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyLinesTest,
    ::testing::Values(LinesCase{"Empty", "", {}}, LinesCase{"OneLine", "OK", {"OK"}},
                      LinesCase{"TrailingBreakAddsNoLine", "OK\r\n", {"OK"}},
                      LinesCase{"MixedBreaks", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
                      LinesCase{"EmptyLinesKept", "a\r\n\r\nb\n\n", {"a", "", "b", ""}},
                      LinesCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
                      LinesCase{"OnlyBreaks", "\r\n\r", {"", ""}},
                      LinesCase{"SpacesStay", "  OK \r\n", {"  OK "}}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

struct TagCase
{
    const char* Name;
    std::string Line;
    std::string Tag;
    std::string Expected;
};

class TagValueTest : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(TagValueTest, GivesTheTextBetweenExactTags)
{
    EXPECT_EQ(TagValue(GetParam().Line, GetParam().Tag), GetParam().Expected);
}

// The line must begin with the opening tag and end with the closing one, without blanks around
// them. Only the tag argument is lower-cased, never the line. A line that does not fit gives an
// empty text, the same as "<result></result>", so callers cannot tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Lines, TagValueTest,
    ::testing::Values(TagCase{"Version", "<version>3.4</version>", "version", "3.4"},
                      TagCase{"Url", "<url>https://x.test/d?a=1</url>", "url",
                              "https://x.test/d?a=1"},
                      TagCase{"EmptyValue", "<result></result>", "result", ""},
                      TagCase{"TagArgumentLowerCased", "<version>3.4</version>", "VERSION", "3.4"},
                      TagCase{"CapitalTagsInLine", "<VERSION>3.4</VERSION>", "version", ""},
                      TagCase{"SpaceBefore", " <version>3.4</version>", "version", ""},
                      TagCase{"SpaceAfter", "<version>3.4</version> ", "version", ""},
                      TagCase{"OtherTag", "<url>3.4</url>", "version", ""},
                      TagCase{"NoClosingTag", "<version>3.4", "version", ""},
                      TagCase{"OpeningTagOnly", "<version>", "version", ""},
                      TagCase{"InnerTagsKept", "<result><b>1</b></result>", "result", "<b>1</b>"},
                      TagCase{"EmptyLine", "", "version", ""},
                      TagCase{"EmptyTag", "<>x</>", "", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// ---- Reply decoding ----

struct DecodeCase
{
    const char* Name;
    std::string Body;
    std::string ContentType;
    std::string Expected;
};

class DecodeReplyTest : public ::testing::TestWithParam<DecodeCase>
{
};

TEST_P(DecodeReplyTest, FollowsTheNamedCharset)
{
    EXPECT_EQ(DecodeReply(GetParam().Body, GetParam().ContentType), GetParam().Expected);
}

// The charset's name and its parameter are read without regard to case, and quotes are allowed. In
// Windows-1252 the byte 0x80 is the euro sign, three bytes in UTF-8. The literals around 0xFF are
// split because a following "b" would be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeReplyTest,
    ::testing::Values(DecodeCase{"NoneIsUtf8", "\xC3\xA9", "text/plain", "\xC3\xA9"},
                      DecodeCase{"NoTypeIsUtf8", "\xC3\xA9", "", "\xC3\xA9"},
                      DecodeCase{"Utf8Named", "\xC3\xA9", "text/html; charset=UTF-8", "\xC3\xA9"},
                      DecodeCase{"Latin1", "caf\xE9", "text/plain; charset=ISO-8859-1",
                                 "caf\xC3\xA9"},
                      DecodeCase{"Windows1252Quoted", "\x80", "text/plain;Charset=\"windows-1252\"",
                                 "\xE2\x82\xAC"},
                      DecodeCase{"InvalidUtf8Replaced",
                                 "a\xFF"
                                 "b",
                                 "text/plain",
                                 "a\xEF\xBF\xBD"
                                 "b"},
                      DecodeCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFOK", "text/plain", "OK"}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

// ---- Posting ----

TEST(PostFormTest, ServerSeesTheExactBodyAndHeaders)
{
    MakerServer server;
    server.Answer("/php/feedback.php", 200, "OK");
    server.Start();
    // Covers a blank, reserved signs, a line break and two-byte text in one request. The last line
    // has no equals sign and arrives as "nothing=".
    const Lines lines = {"cmd=feedback",
                         "appname=Kestrum - Zelmora",
                         "version=3.4",
                         "feedback=\xC3\xA7 a=b&c+d%\rnext",
                         "email=me.x+y@host-1.example",
                         "nothing"};

    EXPECT_EQ(PostForm(server.Url("/php/feedback.php"), lines, 3000), "OK");

    const auto posts = server.Posts();
    ASSERT_EQ(posts.size(), 1u);
    const Post& post = posts[0];
    EXPECT_EQ(post.Target, "/php/feedback.php");
    EXPECT_EQ(post.Body, "cmd=feedback&appname=Kestrum+-+Zelmora&version=3.4"
                         "&feedback=%C3%A7+a%3Db%26c%2Bd%25%0Dnext"
                         "&email=me.x%2By%40host-1.example&nothing=");
    EXPECT_EQ(HeaderOf(post, "Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(HeaderOf(post, "Connection"), "close");
    // Compared with the body as received, so a length counted before encoding would show up here.
    EXPECT_EQ(HeaderOf(post, "Content-Length"), std::to_string(post.Body.size()));
    // The server's own log adds what a Post does not hold: the method and the HTTP version.
    const auto seen = server.Server().Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method, "POST");
    EXPECT_EQ(seen[0].Version, "HTTP/1.1");
}

TEST(PostFormTest, LargeBodyArrivesWholeWithoutWaitingForContinue)
{
    MakerServer server;
    server.Answer("/big", 200, "OK");
    server.Start();
    // With a large body a client may send "Expect: 100-continue" and hold the body back until the
    // server agrees or a short wait has passed. The missing header and the limit of one second
    // below show that this does not happen.
    const std::string text(10000, 'x');

    const double seconds = SecondsOf(
        [&] { EXPECT_EQ(PostForm(server.Url("/big"), {"feedback=" + text}, 3000), "OK"); });

    const auto posts = server.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Body, "feedback=" + text);
    EXPECT_EQ(HeaderOf(posts[0], "Expect"), "<none>");
    EXPECT_LT(seconds, 1.0);
}

TEST(PostFormTest, ReplyIsDecodedByItsCharset)
{
    MakerServer server;
    server.Answer("/latin", 200, "caf\xE9\r\n", "text/plain; charset=ISO-8859-1");
    server.Answer("/utf8", 200, "caf\xC3\xA9\r\n", "text/plain");
    server.Start();

    // The line break at the end stays: PostForm decodes the reply but leaves splitting it to
    // ReplyLines.
    EXPECT_EQ(PostForm(server.Url("/latin"), {"a=1"}, 3000), "caf\xC3\xA9\r\n");
    EXPECT_EQ(PostForm(server.Url("/utf8"), {"a=1"}, 3000), "caf\xC3\xA9\r\n");
}

struct StatusCase
{
    int Status;
    bool Fails;
};

class PlainStatusTest : public ::testing::TestWithParam<StatusCase>
{
};

// Over plain HTTP an error status is a failure, whatever the body says.
TEST_P(PlainStatusTest, ErrorStatusFails)
{
    // The body is "OK" for each status, so only the status can cause the failure. Errors begin at
    // 400. The 302 carries no Location, so there is nowhere to go on to and its body is the reply.
    MakerServer server;
    server.Answer("/php/feedback.php", GetParam().Status, "OK");
    server.Start();

    if (GetParam().Fails) {
        EXPECT_THROW(PostForm(server.Url("/php/feedback.php"), {"a=1"}, 3000), MakerRequestError);
        // The HTTPS attempt fails here because the server speaks no TLS, so the result rests on
        // the status of the plain one.
        EXPECT_THROW(MakerRequest("/php/feedback.php", {"a=1"}, 3000, server.Host()),
                     MakerRequestError);
    } else {
        EXPECT_EQ(PostForm(server.Url("/php/feedback.php"), {"a=1"}, 3000), "OK");
        EXPECT_EQ(MakerRequest("/php/feedback.php", {"a=1"}, 3000, server.Host()), "OK");
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, PlainStatusTest,
                         ::testing::Values(StatusCase{200, false}, StatusCase{201, false},
                                           StatusCase{302, false}, StatusCase{400, true},
                                           StatusCase{404, true}, StatusCase{500, true},
                                           StatusCase{503, true}),
                         [](const auto& testInfo) {
                             return std::to_string(testInfo.param.Status);
                         });

TEST(PostFormTest, NothingListeningFails)
{
    // Held in an optional so that it can be destroyed in the middle of the test. It is built in
    // place, as its mutex makes it impossible to copy or move.
    std::optional<MakerServer> server(std::in_place);
    server->Answer("/x", 200, "OK");
    server->Start();
    // Both texts are taken while the server still exists, since its port cannot be asked for after
    // the reset.
    const std::string url = server->Url("/x");
    const std::string host = server->Host();
    // Closes the port again: the next connection is refused.
    server.reset();

    EXPECT_THROW(PostForm(url, {"a=1"}, 2000), MakerRequestError);
    EXPECT_THROW(MakerRequest("/x", {"a=1"}, 2000, host), MakerRequestError);
}

TEST(PostFormTest, StalledResponseEndsAtTheTimeOut)
{
    MakerServer server;
    server.Stall("/slow");
    server.Start();

    const double seconds = SecondsOf(
        [&] { EXPECT_THROW(PostForm(server.Url("/slow"), {"a=1"}, 400), MakerRequestError); });

    // The lower limit shows that the call really waited its 400 milliseconds instead of failing at
    // once. The upper one is generous, to allow for slow machines.
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 3.0);
    // The request did arrive, and it was not repeated after the time-out.
    EXPECT_EQ(server.Posts().size(), 1u);
}

TEST(PostFormTest, UnverifiableCertificateFailsBeforeAnythingIsSent)
{
    MakerServer server(LocalHttpServer::Security::SelfSignedTls);
    server.Answer("/php/feedback.php", 200, "OK");
    server.Start();

    EXPECT_THROW(PostForm(server.Url("/php/feedback.php"), {"a=1"}, 3000), MakerRequestError);
    // The handshake ends before any HTTP is spoken, so no form data reaches a server that could
    // not prove its identity.
    EXPECT_THAT(server.Server().Requests(), IsEmpty());
}

// ---- HTTPS first, then plain HTTP ----

TEST(MakerRequestTest, PlainHttpAnswersWhenHttpsFails)
{
    // A plain server cannot speak TLS: the secure attempt fails and the plain one is answered.
    MakerServer server;
    server.Answer("/php/check2.php", 200,
                  "<version>3.4</version>\r\n<url></url>\r\n\r\n<result>1</result>");
    server.Start();

    const std::string reply = MakerRequest(
        "/php/check2.php", {"cmd=check", "appname=Kestrum - Zelmora"}, 3000, server.Host());

    // The two breaks in a row in the answer make the empty third line.
    EXPECT_THAT(ReplyLines(reply),
                ElementsAre("<version>3.4</version>", "<url></url>", "", "<result>1</result>"));
    const auto posts = server.Posts();
    // One post only: the failed TLS attempt does not show up as a request.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Target, "/php/check2.php");
    EXPECT_EQ(posts[0].Body, "cmd=check&appname=Kestrum+-+Zelmora");
    EXPECT_EQ(HeaderOf(posts[0], "Content-Type"),
              "application/x-www-form-urlencoded; charset=utf-8");
}

TEST(MakerRequestTest, BothAttemptsFailingIsAnError)
{
    // A TLS server with a self-signed certificate: the secure attempt is refused by the
    // certificate check, the plain one finds no HTTP.
    MakerServer server(LocalHttpServer::Security::SelfSignedTls);
    server.Answer("/php/feedback.php", 200, "OK");
    server.Start();

    EXPECT_THROW(MakerRequest("/php/feedback.php", {"cmd=feedback"}, 2000, server.Host()),
                 MakerRequestError);
    EXPECT_THAT(server.Posts(), IsEmpty());
}

// ---- HTTPS verified against the program's authority, plain HTTP on the same host ----

enum class SecureSide
{
    Answers,
    // A status of 500 over HTTPS still counts as an answer, so no plain attempt follows. Over
    // plain HTTP the same status is a failure.
    AnswersWithAnError,
    Stalls,
    // Signed by the program's authority but issued for other names, so it is the check of the name
    // that has to refuse it.
    ShowsCertificateForAnotherName,
    // Not signed by the program's authority, so here the check of the issuer has to refuse it.
    ShowsSelfSignedCertificate
};

struct SecureCase
{
    const char* Name;
    SecureSide Secure;
    std::string Reply;
    // Together with the next field this shows the path taken. A stalled secure side gives 1 and 1,
    // because the form had arrived there before it was sent again over plain HTTP.
    std::size_t SecurePosts;
    std::size_t PlainPosts;
    // Each attempt may take this long; a stalled secure side is waited out.
    std::int32_t TimeoutMs = 3000;

    // Google Test finds this by the type of its argument and prints the name. Without it, a
    // failure would show the raw bytes of the struct.
    friend void PrintTo(const SecureCase& c, std::ostream* out) { *out << c.Name; }
};

class MakerOverHttpsTest : public ::testing::TestWithParam<SecureCase>
{
protected:
    static MakerServer SecureServer(SecureSide side)
    {
        switch (side) {
        case SecureSide::ShowsCertificateForAnotherName:
            // Each branch returns a temporary that C++17 builds directly in the caller's variable.
            // Returning a named local would not compile, as the class cannot be moved.
            return MakerServer(ProgramAuthority().Issue({"elsewhere.test", "127.0.0.2"}));
        case SecureSide::ShowsSelfSignedCertificate:
            return MakerServer(LocalHttpServer::Security::SelfSignedTls);
        // The other three sides, the stalling one included, need a certificate that passes, or the
        // attempt would end before the server sees a post.
        default:
            return MakerServer(ProgramAuthority().Issue({"localhost", "127.0.0.1"}));
        }
    }
};

// The maker's host answers on one port over both schemes: whatever makes the secure attempt fail
// leads to the plain one, and a secure reply, even with an error status, is the reply.
TEST_P(MakerOverHttpsTest, PlainHttpAnswersOnlyWhenHttpsFails)
{
    const SecureCase& c = GetParam();
    MakerServer secure = SecureServer(c.Secure);
    if (c.Secure == SecureSide::Stalls)
        secure.Stall("/php/check2.php");
    else
        secure.Answer("/php/check2.php", c.Secure == SecureSide::AnswersWithAnError ? 500 : 200,
                      "over https");
    MakerServer plain;
    plain.Answer("/php/check2.php", 200, "over http");
    secure.Start();
    plain.Start();
    // Declared after both servers, so it is destroyed before them and never outlasts the servers
    // it stands in front of.
    const DualProtocolPort host(secure.Server(), plain.Server());

    EXPECT_EQ(
        MakerRequest("/php/check2.php", {"cmd=check", "os=Debian 12"}, c.TimeoutMs, host.Host()),
        c.Reply);

    EXPECT_EQ(secure.Posts().size(), c.SecurePosts);
    EXPECT_EQ(plain.Posts().size(), c.PlainPosts);
    // Checks only the secure side and runs no rounds when nothing arrived there. The body of a
    // plain post is compared in PlainHttpAnswersWhenHttpsFails.
    for (const Post& post : secure.Posts()) {
        EXPECT_EQ(post.Target, "/php/check2.php");
        EXPECT_EQ(post.Body, "cmd=check&os=Debian+12");
        EXPECT_EQ(HeaderOf(post, "Connection"), "close");
    }
}

// The numbers are the posts expected over HTTPS and over plain HTTP. Only the stalling row
// shortens the time-out, to 500 milliseconds, since it has to wait that long before the plain
// attempt starts.
INSTANTIATE_TEST_SUITE_P(
    SecureSides, MakerOverHttpsTest,
    ::testing::Values(SecureCase{"Answers", SecureSide::Answers, "over https", 1, 0},
                      SecureCase{"AnswersWithAnError", SecureSide::AnswersWithAnError, "over https",
                                 1, 0},
                      SecureCase{"Stalls", SecureSide::Stalls, "over http", 1, 1, 500},
                      SecureCase{"CertificateForAnotherName",
                                 SecureSide::ShowsCertificateForAnotherName, "over http", 0, 1},
                      SecureCase{"SelfSignedCertificate", SecureSide::ShowsSelfSignedCertificate,
                                 "over http", 0, 1}),
    [](const auto& testInfo) { return std::string(testInfo.param.Name); });

TEST(MakerRequestTest, StalledServerFailsWithinBothTimeOuts)
{
    MakerServer server;
    server.Stall("/php/feedback.php");
    server.Start();

    const double seconds = SecondsOf([&] {
        EXPECT_THROW(MakerRequest("/php/feedback.php", {"a=1"}, 400, server.Host()),
                     MakerRequestError);
    });

    // The plain attempt alone waits its full 400 milliseconds. The secure one can add about as
    // much again, so the upper limit leaves ample room.
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 4.0);
}

// ---- Through the proxy of the Connection settings ----

// The chosen proxy, or the environment's with the system's settings; by default none at all,
// whatever the environment says, as before there was a choice.
TEST(MakerRequestTest, GoesThroughTheProxyChosenAndNoneByDefault)
{
    // The variables set below hold for the whole process, so they are removed at the end to keep
    // later tests direct. The no_proxy ones are cleared first, because they could exempt the local
    // host and make the system row go direct.
    const testing::TinyProxy proxy;
    MakerServer server;
    server.Answer("/php/check2.php", 200, "OK");
    server.Start();
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    ::setenv("http_proxy", proxy.Url().c_str(), 1);
    ::setenv("https_proxy", proxy.Url().c_str(), 1);
    struct Case
    {
        const char* Name;
        // An empty route means no proxy. Its row runs while the environment names one, which shows
        // that the environment is ignored unless the system's settings are chosen.
        ProxyRoute Route;
        bool Proxied;
    };
    for (const auto& [name, route, proxied] :
         {Case{"default", {}, false}, Case{"system", {ProxyChoice::System, ""}, true},
          Case{"url", {ProxyChoice::Url, proxy.Url()}, true}}) {
        // The rows share one server, so each counts from what the earlier rows left behind.
        const std::size_t before = server.Posts().size();
        EXPECT_EQ(MakerRequest("/php/check2.php", {"cmd=check"}, 3000, server.Host(), route), "OK")
            << name;
        const std::vector<Post> posts = server.Posts();
        // An ASSERT and not an EXPECT, because back() below must not be called on an empty list.
        ASSERT_EQ(posts.size(), before + 1) << name;
        // A proxy adds itself to the Via header. A direct request has none, HeaderOf then gives
        // its marker, and the search finds nothing.
        EXPECT_EQ(HeaderOf(posts.back(), "Via").find("tinyproxy") != std::string::npos, proxied)
            << name;
    }
    ::unsetenv("http_proxy");
    ::unsetenv("https_proxy");
}

} // namespace
} // namespace zelmora
