// libcurl's process-wide set-up for a GoogleTest program whose HTTPS servers are vouched for by a
// certificate authority of the program's own, trusted in place of the system's roots. Include it
// in one source file of the program, instead of CurlTestEnvironment.h.
#pragma once

#include "CurlGlobal.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <optional>

namespace zelmora::testing {

// The authority of this test program, made on first use.
inline const TestCertificateAuthority& ProgramAuthority()
{
    static const TestCertificateAuthority authority;
    return authority;
}

class CurlTestAuthorityEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_curl.emplace(ProgramAuthority().CertificateFile()); }
    void TearDown() override { m_curl.reset(); }

private:
    std::optional<CurlGlobal> m_curl;
};

inline const auto* const CurlTestAuthorityEnvironmentOfThisProgram =
    ::testing::AddGlobalTestEnvironment(new CurlTestAuthorityEnvironment);

} // namespace zelmora::testing
