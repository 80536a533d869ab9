// The picture formats whose first bytes say what they are, told without the file type database.
#pragma once

#include "ImageFormat.h"

#include <string_view>

namespace zelmora {

// The format whose signature the head starts with, checked as strictly as the file type database
// checks it; Unknown when none does, which leaves the decision to the database.
ImageFormat FormatBySignature(std::string_view head) noexcept;

} // namespace zelmora
