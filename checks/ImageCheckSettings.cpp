/*
 * Either minimum above zero turns the dimension check on; a zero or negative one does not.
 */
#include "ImageCheckSettings.h"

namespace zelmora {

bool ImageCheckSettings::AnyOn() const noexcept
{
    return OnlyRealImages || ChecksDimensions() || SkipDuplicates;
}

bool ImageCheckSettings::ChecksDimensions() const noexcept
{
    return MinimumWidth > 0 || MinimumHeight > 0;
}

} // namespace zelmora
