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
    using Outcome = TransferOutcome;

    static constexpr int MaxRedirects = CurlTransfer::MaxRedirects;

    // connection, when given, must outlive the request.
    CurlRequest(std::string userAgent, std::chrono::seconds idleLimit,
                const JobConnection* connection = nullptr, std::string referer = {});

    // Throws TransferError when the client cannot be set up.
    Outcome Get(std::string_view url, const BodySink& sink);

private:
    std::string m_userAgent;
    std::chrono::seconds m_idleLimit;
    const JobConnection* m_connection;
    std::string m_referer;
};

} // namespace zelmora
