// One GET with the program's request profile on a libcurl handle of its own: HTTP/1.1, the fixed
// Accept header, no content coding, no proxy, cookies or authentication, verified TLS, redirects
// followed by hand (at most five) and an idle limit. A job's connection options may add a proxy,
// cookies and a referrer. The caller runs each hop, by a blocking
// perform or within a multi handle, and tells the transfer how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

class JobConnection;

struct TransferOutcome
{
    // The transfer ended cleanly (no transport failure, time-out or refused write).
    bool Completed = false;
    // Status of the final response; 0 when none arrived.
    long Status = 0;
    // libcurl's reason when the transfer did not end cleanly; empty otherwise.
    std::string Failure;
    // Why the client refused to start the request at all (a malformed URL, a scheme other than
    // http and https); empty otherwise.
    std::string Refusal;
};

// Why an image did not arrive whole with status 200: the refusal, libcurl's reason or "HTTP 404"
// and the like; empty when it did.
std::string ImageFailureOf(const TransferOutcome& outcome);

class CurlTransfer
{
public:
    // Takes the body of the final response piece by piece; false abandons the transfer.
    using BodySink = std::function<bool(std::string_view)>;
    // Forgets what the sink took, for the body to come again from its start; false when it
    // cannot.
    using BodyRestart = std::function<bool()>;
    using Clock = std::chrono::steady_clock;

    static constexpr int MaxRedirects = 5;

    // Throws TransferError when the handle cannot be set up. connection, when given, must outlive
    // the transfer; referer is sent only when its options ask for it.
    CurlTransfer(const std::string& userAgent, std::chrono::seconds idleLimit, BodySink sink,
                 const JobConnection* connection = nullptr, std::string_view referer = {});
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // The libcurl easy handle, set for the next hop.
    void* Handle() const noexcept;

    // Sets the handle for the first hop; false when the URL is refused (Result says why).
    bool Begin(std::string_view url);

    // Takes libcurl's result of the hop that just ended. True when a redirect is to be followed:
    // the handle is then set for the next hop.
    bool EndHop(int curlCode);

    // For a driver that checks on its own: whether the transfer has gone without traffic for its
    // idle limit. EndHop with AbortedCode then reports the time-out.
    bool IsIdleTooLong(Clock::time_point now) const noexcept;
    static const int AbortedCode;

    const TransferOutcome& Result() const noexcept;

    // Lets a transfer that ends in a way worth another attempt (see RetryWait) be tried again, as
    // often as the connection's options allow. A response that will be tried again goes to no
    // sink.
    void AllowRetries(BodyRestart restartBody);

    // Once the last hop has ended: how long to wait before trying again, or none when the result
    // stands.
    std::optional<std::chrono::milliseconds> RetryWait() const noexcept;

    // The URL whose host gave the result: the last hop's.
    const std::string& AnsweringUrl() const noexcept;

    // Readies the transfer for its next attempt, which Begin then starts; false when the body
    // cannot start again (the result then stands).
    bool Restart();

private:
    struct State;
    std::unique_ptr<State> m_state;
    const JobConnection* m_connection = nullptr;
};

} // namespace zelmora
