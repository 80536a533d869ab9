#pragma once

#include "DuplicateIndex.h"
#include "ImageCheckSettings.h"
#include "ImageContentType.h"
#include "ImageSize.h"

#include <optional>
#include <string>
#include <string_view>

namespace zelmora {

// Runs the checks that are on against the finished files of one job; one thread at a time.
class ImageChecks
{
public:
    // Throws std::runtime_error when a check that is on cannot work (no file type database).
    explicit ImageChecks(ImageCheckSettings settings);

    // What the checks found of a file: the first check it fails, in the order they run.
    enum class Finding
    {
        Passes,
        NoPicture,
        TooSmall,
        Duplicate
    };

    // The finding of every check that is on for the file at path. path may be a hidden
    // temporary file in the download folder that will be renamed if it passes. content, when
    // given, is the file's whole content, so that it need not be read back.
    Finding Examine(const std::string& path, std::optional<std::string_view> content = {});
    bool Passes(const std::string& path, std::optional<std::string_view> content = {})
    {
        return Examine(path, content) == Finding::Passes;
    }

    // The file that passed last, now saved at keptPath, joins the files duplicates are compared
    // with; what its checks found out spares looking at it again.
    void Remember(const std::string& keptPath);

private:
    Finding ExamineContent(const std::string& path, std::optional<std::string_view> content) const;
    bool IsLargeEnough(const PictureSize& size) const;

    ImageCheckSettings m_settings;
    std::optional<ImageContentType> m_contentType;
    std::optional<DuplicateIndex> m_duplicates;
    std::optional<DuplicateIndex::Fingerprint> m_lastPassed;
};

} // namespace zelmora
