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

const std::string& CurlGlobal::TrustedCertificatesFile() noexcept
{
    return ReplacementRoots();
}

} // namespace zelmora
