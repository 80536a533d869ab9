#include "CurlRequest.h"

#include <curl/curl.h>

namespace zelmora {

CurlRequest::CurlRequest(std::string userAgent, std::chrono::seconds idleLimit)
    : m_userAgent(std::move(userAgent)), m_idleLimit(idleLimit)
{}

CurlRequest::Outcome CurlRequest::Get(std::string_view url, const BodySink& sink)
{
    CurlTransfer transfer(m_userAgent, m_idleLimit, sink);
    if (transfer.Begin(url)) {
        while (transfer.EndHop(curl_easy_perform(static_cast<CURL*>(transfer.Handle())))) {
        }
    }
    return transfer.Result();
}

} // namespace zelmora
