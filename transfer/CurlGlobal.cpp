#include "CurlGlobal.h"

#include "HttpFetcher.h"

#include <curl/curl.h>
#include <utility>

namespace zelmora {
namespace {

// Written only while no request thread runs: in a set-up made before any thread starts.
std::string& ReplacementRoots() noexcept
{
    static std::string file;
    return file;
}

} // namespace

CurlGlobal::CurlGlobal()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw TransferError("The HTTP library could not be initialised");
}

CurlGlobal::CurlGlobal(std::string trustedCertificatesFile) : CurlGlobal()
{
    if (trustedCertificatesFile.empty())
        return;
    ReplacementRoots() = std::move(trustedCertificatesFile);
    m_replacesRoots = true;
}

CurlGlobal::~CurlGlobal()
{
    if (m_replacesRoots)
        ReplacementRoots().clear();
    curl_global_cleanup();
}

int CurlGlobal::ApplyTrustedCertificates(void* handle) noexcept
{
    const std::string& roots = ReplacementRoots();
    if (roots.empty())
        return CURLE_OK;
    if (const CURLcode code = curl_easy_setopt(handle, CURLOPT_CAINFO, roots.c_str());
        code != CURLE_OK)
        return code;
    if (const CURLcode code = curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        code != CURLE_OK)
        return code;
    // An https proxy is trusted by the same roots.
    if (const CURLcode code = curl_easy_setopt(handle, CURLOPT_PROXY_CAINFO, roots.c_str());
        code != CURLE_OK)
        return code;
    return curl_easy_setopt(handle, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
}

} // namespace zelmora
