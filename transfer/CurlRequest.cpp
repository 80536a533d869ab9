#include "CurlRequest.h"

#include "JobConnection.h"

#include <curl/curl.h>

namespace zelmora {

CurlRequest::CurlRequest(std::string userAgent, std::chrono::seconds idleLimit,
                         const JobConnection* connection, std::string referer)
    : m_userAgent(std::move(userAgent)), m_idleLimit(idleLimit), m_connection(connection),
      m_referer(std::move(referer))
{}

CurlRequest::Outcome CurlRequest::Get(std::string_view url, const BodySink& sink,
                                      const BodyRestart& restart)
{
    CurlTransfer transfer(m_userAgent, m_idleLimit, sink, m_connection, m_referer);
    if (restart)
        transfer.AllowRetries(restart);
    while (transfer.Begin(url)) {
        while (transfer.EndHop(curl_easy_perform(static_cast<CURL*>(transfer.Handle())))) {
        }
        const auto wait = transfer.RetryWait();
        if (!wait || !m_connection->WaitToRetry(transfer.AnsweringUrl(), *wait) ||
            !transfer.Restart())
            break;
    }
    return transfer.Result();
}

} // namespace zelmora
