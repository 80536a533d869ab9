#include "ProxyRoute.h"

#include <curl/curl.h>

namespace zelmora {

int ApplyProxyRoute(void* curlHandle, const ProxyRoute& route)
{
    CURL* curl = curlHandle;
    switch (route.Choice) {
    case ProxyChoice::None:
        return curl_easy_setopt(curl, CURLOPT_PROXY, "");
    case ProxyChoice::System:
        return curl_easy_setopt(curl, CURLOPT_PROXY, static_cast<char*>(nullptr));
    case ProxyChoice::Url:
        return curl_easy_setopt(curl, CURLOPT_PROXY, route.Url.c_str());
    }
    return CURLE_BAD_FUNCTION_ARGUMENT;
}

} // namespace zelmora
