// A certificate authority made for one test run: requests are told to trust its certificate in
// place of the system's roots, and it vouches for the test's HTTPS servers under the names it
// is asked for.
#pragma once

#include "LocalHttpServer.h"
#include "TemporaryFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace zelmora::testing {

class TestCertificateAuthority
{
public:
    TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, as a PEM file.
    const std::string& CertificateFile() const { return m_certificateFile; }

    // A server certificate for the names, each a host name ("localhost") or an IP address
    // ("127.0.0.1"), signed by this authority.
    TlsIdentity Issue(const std::vector<std::string>& names) const;

private:
    TemporaryFolder m_folder;
    std::shared_ptr<EVP_PKEY> m_key;
    std::shared_ptr<X509> m_certificate;
    std::string m_certificateFile;
};

} // namespace zelmora::testing
