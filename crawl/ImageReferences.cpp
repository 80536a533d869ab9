#include "ImageReferences.h"
namespace zelmora {
std::vector<std::string> FindImageReferences(std::string_view, std::string_view, std::string_view,
                                             const std::atomic<bool>&)
{
    return {};
}
bool FoldedLess(std::string_view a, std::string_view b) noexcept
{
    return a < b;
}
} // namespace zelmora
