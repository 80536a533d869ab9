// libcurl's process-wide set-up: every front end's main creates one before any thread starts.
#pragma once

#include <string>

namespace zelmora {

class CurlGlobal
{
public:
    // Servers are verified against the system's trusted roots.
    CurlGlobal();
    // Servers are verified against the certificates in this file instead of the system's roots,
    // as strictly as ever: for tests, which vouch for their own servers.
    explicit CurlGlobal(std::string trustedCertificatesFile);
    ~CurlGlobal();
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;

    // Points a request's libcurl handle at the certificates that replace the system's roots, when
    // a set-up named some; gives libcurl's result code (0 when there is nothing to set).
    static int ApplyTrustedCertificates(void* handle) noexcept;

private:
    bool m_replacesRoots = false;
};

} // namespace zelmora
