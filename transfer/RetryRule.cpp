#include "RetryRule.h"

#include <algorithm>
#include <curl/curl.h>

namespace zelmora {
namespace {

bool IsBusyAnswer(long status) noexcept
{
    return status == 429 || status == 503;
}

// The connection broke or went quiet; a refused or unknown host is no passing trouble.
bool IsCutOrTimedOut(int code) noexcept
{
    switch (static_cast<CURLcode>(code)) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

std::chrono::milliseconds BackOff(int retriesMade)
{
    const int doublings = std::clamp(retriesMade, 0, 16);
    return std::min<std::chrono::milliseconds>(FirstRetryWait * (std::int64_t{1} << doublings),
                                               LongestRetryWait);
}

} // namespace

std::optional<std::chrono::milliseconds> RetryWait(const AttemptEnd& end, int retriesMade)
{
    if (end.EndedByReceiver)
        return std::nullopt;
    if (end.CurlCode == CURLE_OK) {
        if (!IsBusyAnswer(end.Status))
            return std::nullopt;
        if (end.RetryAfterSeconds > 0)
            return std::chrono::seconds{
                std::min<std::int64_t>(end.RetryAfterSeconds, LongestRetryWait.count())};
        return BackOff(retriesMade);
    }
    if (IsCutOrTimedOut(end.CurlCode))
        return BackOff(retriesMade);
    return std::nullopt;
}

} // namespace zelmora
