// When a request that did not succeed is worth another attempt, and how long to wait before it:
// a host that says it is busy (429, 503) or a transfer cut or timed out may well succeed later.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace zelmora {

// The longest wait before another attempt, whatever the host asks for.
inline constexpr std::chrono::seconds LongestRetryWait{120};
// The first wait when the host names none; it doubles with each attempt after.
inline constexpr std::chrono::seconds FirstRetryWait{1};

// How an attempt ended.
struct AttemptEnd
{
    // Of the final response; 0 when none arrived.
    long Status = 0;
    // libcurl's code of the transfer.
    int CurlCode = 0;
    // The program itself ended the transfer (a page at its size cap, a file that cannot be
    // written): trying again would end the same way.
    bool EndedByReceiver = false;
    // What the response's Retry-After asks for, in seconds; 0 or less for none usable.
    std::int64_t RetryAfterSeconds = 0;
};

// The wait before the next attempt, or none when the attempt stands as it ended. retriesMade
// counts the attempts after the first one so far.
std::optional<std::chrono::milliseconds> RetryWait(const AttemptEnd& end, int retriesMade);

} // namespace zelmora
