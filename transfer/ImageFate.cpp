/*
 * Maps each image fate to its text and back through one shared table, so both directions agree as
 * long as no text appears in it twice.
 */
#include "ImageFate.h"

#include <array>
#include <utility>

namespace zelmora {
namespace {

constexpr std::array<std::pair<ImageFate, std::string_view>, 7> FateNames = {{
    {ImageFate::Saved, "saved"},
    {ImageFate::TooSmall, "too small"},
    {ImageFate::NoPicture, "no picture"},
    {ImageFate::Duplicate, "duplicate"},
    {ImageFate::Known, "already known"},
    {ImageFate::Failed, "failed"},
    {ImageFate::NotDownloaded, "not downloaded"},
}};

} // namespace

std::string_view ImageFateName(ImageFate fate) noexcept
{
    for (const auto& [each, name] : FateNames) {
        if (each == fate)
            return name;
    }
    // Reached only for a value the table does not list, such as a number cast to the enum.
    return {};
}

std::optional<ImageFate> ImageFateNamed(std::string_view name) noexcept
{
    for (const auto& [fate, each] : FateNames) {
        if (each == name)
            return fate;
    }
    return std::nullopt;
}

} // namespace zelmora
