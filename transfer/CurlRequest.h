// One GET on its own libcurl handle with the program's request profile: HTTP/1.1, the fixed
// Accept header, no content coding, no proxy, cookies or authentication, verified TLS, redirects
// followed by hand (at most five) and an idle limit.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelmora {

class CurlRequest
{
public:
    // Takes the body of the final response piece by piece; false abandons the transfer.
    using BodySink = std::function<bool(std::string_view)>;

    struct Outcome
    {
        // The transfer ended cleanly (no transport failure, time-out or refused write).
        bool Completed = false;
        // Status of the final response; 0 when none arrived.
        long Status = 0;
        // libcurl's reason when the transfer did not end cleanly; empty otherwise.
        std::string Failure;
        // Why the client refused to start the request at all (a malformed URL, a scheme other
        // than http and https); empty otherwise.
        std::string Refusal;
    };

    static constexpr int MaxRedirects = 5;

    CurlRequest(std::string userAgent, std::chrono::seconds idleLimit);
    ~CurlRequest();
    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    Outcome Get(std::string_view url, const BodySink& sink);

private:
    struct Transfer;

    void ApplyProfile(Transfer& transfer);
    bool PerformHop(Transfer& transfer, const std::string& url, Outcome& outcome);

    struct HandleDeleter
    {
        void operator()(void* handle) const noexcept;
    };
    std::unique_ptr<void, HandleDeleter> m_handle;
    std::string m_userAgent;
    std::chrono::seconds m_idleLimit;
};

} // namespace zelmora
