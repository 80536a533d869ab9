/*
 * Runs the checks in order of cost: the format and dimensions from the file's first bytes, then
 * the comparison with other files. The first failure ends the examination. Examine leaves the
 * fingerprint of a passing file in m_lastPassed, and Remember hands it to the index, so Remember
 * belongs right after the Examine it refers to.
 */
#include "ImageChecks.h"

#include "FileHead.h"

#include <utility>

namespace zelmora {

ImageChecks::ImageChecks(ImageCheckSettings settings) : m_settings(std::move(settings))
{
    // The dimension check needs the format too, since the format decides how the header is read.
    if (m_settings.OnlyRealImages || m_settings.ChecksDimensions())
        m_contentType.emplace();
    if (m_settings.SkipDuplicates)
        m_duplicates.emplace(m_settings.DownloadFolder);
}

ImageChecks::Finding ImageChecks::Examine(const std::string& path,
                                          std::optional<std::string_view> content)
{
    // Cleared first, so that a file failing below leaves no older file's fingerprint for Remember.
    m_lastPassed.reset();
    if (const Finding finding = ExamineContent(path, content); finding != Finding::Passes)
        return finding;
    if (!m_duplicates)
        return Finding::Passes;
    // The costliest check comes last, and only for a file that passed the others.
    const auto duplicates = m_duplicates->Examine(path, content);
    if (duplicates.IsCopy)
        return Finding::Duplicate;
    m_lastPassed = duplicates.File;
    return Finding::Passes;
}

void ImageChecks::Remember(const std::string& keptPath)
{
    if (m_duplicates)
        m_duplicates->Add(keptPath, m_lastPassed);
    m_lastPassed.reset();
}

ImageChecks::Finding ImageChecks::ExamineContent(const std::string& path,
                                                 std::optional<std::string_view> content) const
{
    if (!m_contentType)
        return Finding::Passes;
    // Declared out here because head may view it until the function returns.
    std::string readHead;
    if (!content)
        readHead = ReadFileHead(path);
    const std::string_view head =
        content ? content->substr(0, FileHeadLimit) : std::string_view(readHead);
    const ImageFormat format = m_contentType->FormatOf(head);
    if (m_settings.OnlyRealImages && format == ImageFormat::Unknown)
        return Finding::NoPicture;
    if (!m_settings.ChecksDimensions())
        return Finding::Passes;
    // A size that cannot be read is no reason to lose the picture.
    const auto size = ImageSizeOf(format, head);
    return !size || IsLargeEnough(*size) ? Finding::Passes : Finding::TooSmall;
}

bool ImageChecks::IsLargeEnough(const PictureSize& size) const
{
    // The minimum is tested before the cast: -1 would otherwise become 4294967295 and refuse
    // almost every picture.
    const auto atLeast = [](std::uint32_t value, std::int32_t minimum) {
        return minimum <= 0 || value >= static_cast<std::uint32_t>(minimum);
    };
    return atLeast(size.Width, m_settings.MinimumWidth) &&
           atLeast(size.Height, m_settings.MinimumHeight);
}

} // namespace zelmora
