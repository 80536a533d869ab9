#pragma once

#include <cstdint>
#include <string>

namespace zelmora {

// Which checks a job runs on each saved file; every one is off by default.
struct ImageCheckSettings
{
    bool OnlyRealImages = false;
    std::int32_t MinimumWidth = 0; // 0: any width
    std::int32_t MinimumHeight = 0;
    bool SkipDuplicates = false;
    std::string DownloadFolder; // where duplicates are looked for

    bool AnyOn() const noexcept;
    bool ChecksDimensions() const noexcept;
};

} // namespace zelmora
