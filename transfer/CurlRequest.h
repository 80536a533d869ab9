// One blocking GET with the program's request profile (see CurlTransfer), each on a new
// connection.
#pragma once

#include "CurlTransfer.h"

#include <chrono>
#include <string>
#include <string_view>

namespace zelmora {

class CurlRequest
{
public:
    using BodySink = CurlTransfer::BodySink;
    using BodyRestart = CurlTransfer::BodyRestart;
    using Outcome = TransferOutcome;

    static constexpr int MaxRedirects = CurlTransfer::MaxRedirects;

    // connection, when given, must outlive the request.
    CurlRequest(std::string userAgent, std::chrono::seconds idleLimit,
                const JobConnection* connection = nullptr, std::string referer = {});

    // Throws TransferError when the client cannot be set up. With restart, a request that ends
    // in a way worth another attempt is tried again as the connection's options allow, after a
    // wait on this thread.
    Outcome Get(std::string_view url, const BodySink& sink, const BodyRestart& restart = {});

private:
    std::string m_userAgent;
    std::chrono::seconds m_idleLimit;
    const JobConnection* m_connection;
    std::string m_referer;
};

} // namespace zelmora
