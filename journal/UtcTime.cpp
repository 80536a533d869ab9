#include "UtcTime.h"

#include <cstdio>

namespace zelmora {

std::string UtcTimeText(std::time_t time)
{
    std::tm parts{};
    if (!::gmtime_r(&time, &parts))
        return {};
    // Room for any int the fields could hold, which gmtime_r never gives.
    char text[80] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace zelmora
