// What became of one listed image: what a journal records of it and a report shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

enum class ImageFate
{
    // Kept in the folder under File.
    Saved,
    // Below the minimum file size or the minimum dimensions; deleted.
    TooSmall,
    // Not a picture at all (the only-real-images check); deleted.
    NoPicture,
    // The same content as a file of the folder; deleted.
    Duplicate,
    // An earlier job of the folder saved it and File is still there: not asked for again.
    Known,
    // An HTTP error status or a transport failure; Reason says which.
    Failed,
    // Listed only: the job saves no images, robots.txt disallows it (Reason says so), or the job
    // ended before it was asked for.
    NotDownloaded
};

// "saved", "too small", "no picture", "duplicate", "already known", "failed", "not downloaded".
std::string_view ImageFateName(ImageFate fate) noexcept;
// The fate of one of those names; nothing for any other text.
std::optional<ImageFate> ImageFateNamed(std::string_view name) noexcept;

struct ImageSettlement
{
    ImageFate Fate = ImageFate::NotDownloaded;
    // The file's full path for Saved and Known; empty otherwise.
    std::string File;
    // Why it failed or was not downloaded: "HTTP 404", libcurl's reason, "robots.txt disallows
    // it"; empty otherwise.
    std::string Reason;
    // For a file the size rule refused, or one known from an earlier job: how many bytes it had;
    // -1 otherwise.
    std::int64_t Bytes = -1;

    bool operator==(const ImageSettlement&) const = default;
};

} // namespace zelmora
