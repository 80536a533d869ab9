#pragma once

#include "PictureSize.h"

#include <optional>
#include <string_view>

namespace zelmora {

// The size an AVIF or HEIF shows its primary picture at: the spatial extent (ispe) associated
// with the primary item, a quarter turned when its rotation (irot) says so. Without the item's
// associations, the largest extent among the properties; nothing when there is none.
std::optional<PictureSize> HeifSize(std::string_view head);

} // namespace zelmora
