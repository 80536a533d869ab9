#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// A count in decimal with thousandsSeparator between groups of three digits: 1,234,567.
std::string FormatCount(std::int64_t value, std::string_view thousandsSeparator = ",");

// The thousands separator of the user's locale (as UTF-8); "," when the locale names none.
std::string UserThousandsSeparator();

} // namespace zelmora
