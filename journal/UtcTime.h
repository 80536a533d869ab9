// The times a journal records: UTC to the second, as text that sorts as the times do.
#pragma once

#include <ctime>
#include <string>

namespace zelmora {

// "2026-12-18T08:01:04Z".
std::string UtcTimeText(std::time_t time);

} // namespace zelmora
