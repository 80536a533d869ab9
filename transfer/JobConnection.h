// What the requests of one job share beyond the fixed request profile: its connection options
// and the cookies of its hosts (those of the cookies file, and those the pages set during the
// job, kept in memory only).
#pragma once

#include "ConnectionOptions.h"
#include "HostPacing.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace zelmora {

class JobConnection
{
public:
    // Tells whether the user asked to stop, which ends a wait before another attempt.
    using StopQuestion = std::function<bool()>;

    // Reads the cookies file, if any. Throws CookiesFileError when it cannot be used, and
    // TransferError when the client cannot be set up.
    explicit JobConnection(ConnectionOptions options, StopQuestion stopAsked = {});
    ~JobConnection();
    JobConnection(const JobConnection&) = delete;
    JobConnection& operator=(const JobConnection&) = delete;

    const ConnectionOptions& Options() const noexcept { return m_options; }

    // The turns of the hosts, shared by every transfer of the job; null when the job neither
    // waits between requests, nor reads robots.txt (whose Crawl-delay may make it wait), nor
    // tries requests again (which pauses their hosts).
    HostPacing* Pacing() const noexcept { return m_pacing.get(); }

    // For a request made on the caller's thread: pauses the host of url for wait, and waits that
    // long. False when the user asked to stop meanwhile.
    bool WaitToRetry(std::string_view url, std::chrono::milliseconds wait) const;

    // Sets a libcurl easy handle up for the options: proxy, cookies, and the referrer when the
    // job sends one (referer may be empty: a start URL carries none). Gives libcurl's code.
    int Apply(void* curlHandle, std::string_view referer) const;

private:
    struct Share;

    const ConnectionOptions m_options;
    const StopQuestion m_stopAsked;
    std::unique_ptr<Share> m_share;
    std::unique_ptr<HostPacing> m_pacing;
};

} // namespace zelmora
