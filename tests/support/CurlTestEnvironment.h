// libcurl's process-wide set-up for a GoogleTest program, made before the first test starts any
// thread; include it in one source file of the program.
#pragma once

#include "CurlGlobal.h"

#include <gtest/gtest.h>
#include <optional>

namespace zelmora::testing {

class CurlEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_curl.emplace(); }
    void TearDown() override { m_curl.reset(); }

private:
    std::optional<CurlGlobal> m_curl;
};

inline const auto* const CurlEnvironmentOfThisProgram =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

} // namespace zelmora::testing
