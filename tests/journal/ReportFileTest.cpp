#include "ReportFile.h"

#include <gtest/gtest.h>

namespace zelmora {
namespace {

TEST(ReportFileTest, Placeholder)
{
    EXPECT_EQ(ReportFormatOf("a.CSV"), ReportFormat::Csv);
}

} // namespace
} // namespace zelmora
