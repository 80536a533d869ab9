// Which endings are worth another attempt, and how long the wait before it is.
#include "RetryRule.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <optional>

namespace zelmora {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetryRuleTest, BusyAnswersAndCutTransfersWaitWhatTheHostAsksOrLongerEachTime)
{
    struct Case
    {
        const char* Name;
        AttemptEnd End;
        int RetriesMade;
        std::optional<milliseconds> Wait;
    };
    const Case cases[] = {
        {"a good answer stands", {200, CURLE_OK, false, 0}, 0, std::nullopt},
        {"a missing page stands", {404, CURLE_OK, false, 0}, 0, std::nullopt},
        {"a server error other than 503 stands", {500, CURLE_OK, false, 5}, 0, std::nullopt},
        {"429 with Retry-After", {429, CURLE_OK, false, 7}, 0, seconds{7}},
        {"503 with Retry-After, later attempt", {503, CURLE_OK, false, 7}, 3, seconds{7}},
        {"Retry-After beyond the cap", {429, CURLE_OK, false, 86400}, 0, seconds{120}},
        {"429 without Retry-After", {429, CURLE_OK, false, 0}, 0, seconds{1}},
        {"a date already past", {503, CURLE_OK, false, -30}, 1, seconds{2}},
        {"back-off doubles", {429, CURLE_OK, false, 0}, 3, seconds{8}},
        {"back-off stops at the cap", {429, CURLE_OK, false, 0}, 40, seconds{120}},
        {"a cut transfer", {200, CURLE_PARTIAL_FILE, false, 0}, 0, seconds{1}},
        {"a connection reset", {0, CURLE_RECV_ERROR, false, 0}, 1, seconds{2}},
        {"nothing came back", {0, CURLE_GOT_NOTHING, false, 0}, 0, seconds{1}},
        {"timed out", {0, CURLE_OPERATION_TIMEDOUT, false, 0}, 2, seconds{4}},
        {"the idle limit", {200, CURLE_ABORTED_BY_CALLBACK, false, 0}, 0, seconds{1}},
        {"a cut busy answer waits as the host asked",
         {503, CURLE_PARTIAL_FILE, false, 9},
         0,
         seconds{1}},
        {"the receiver ended it", {200, CURLE_WRITE_ERROR, true, 0}, 0, std::nullopt},
        {"the receiver ended a busy answer", {429, CURLE_WRITE_ERROR, true, 5}, 0, std::nullopt},
        {"refused connection", {0, CURLE_COULDNT_CONNECT, false, 0}, 0, std::nullopt},
        {"unknown host", {0, CURLE_COULDNT_RESOLVE_HOST, false, 0}, 0, std::nullopt},
        {"bad certificate", {0, CURLE_PEER_FAILED_VERIFICATION, false, 0}, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RetryWait(c.End, c.RetriesMade), c.Wait) << c.Name;
}

} // namespace
} // namespace zelmora
