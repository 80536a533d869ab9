#include "CurlGlobal.h"

#include "HttpFetcher.h"

#include <curl/curl.h>

namespace zelmora {

CurlGlobal::CurlGlobal()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw TransferError("The HTTP library could not be initialised");
}

CurlGlobal::~CurlGlobal()
{
    curl_global_cleanup();
}

} // namespace zelmora
