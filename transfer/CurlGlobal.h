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

    // The file that replaces the system's roots for every request; empty: the system's roots.
    static const std::string& TrustedCertificatesFile() noexcept;

private:
    bool m_replacesRoots = false;
};

} // namespace zelmora
