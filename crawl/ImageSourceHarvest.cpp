/*
 * Lists the image sources of a page one after the other in the shared crawl state, saves those it
 * can as files and reports each file that stays. SetJob must come first, since it fixes the limit,
 * the download settings and the checks that the other methods read. The connection and the checks
 * are built when first needed and then kept until the next SetJob. Inline pictures are decoded
 * here, while "http" sources go to the Download hook, which gets the same settings and so the same
 * checks.
 */
#include "ImageSourceHarvest.h"

#include "CrawlJob.h"
#include "CrawlState.h"
#include "ImageChecks.h"
#include "ImageFiles.h"
#include "InlineImages.h"
#include "JobSettings.h"
#include "Text.h"

#include <unistd.h>

namespace zelmora {
namespace {

// A listed source shows at most this many characters.
constexpr std::size_t ListedSourceUnits = 200;

} // namespace

ImageSourceHarvest::ImageSourceHarvest(CrawlState& state, Hooks hooks)
    : m_state(state), m_hooks(std::move(hooks))
{}

ImageSourceHarvest::~ImageSourceHarvest() = default;

void ImageSourceHarvest::SetJob(const CrawlJob& job)
{
    m_imageLimit = job.ImageLimit;
    m_downloadSettings = DownloadSettingsOf(job);
    m_connection = job.Connection;
    // Connection and checks made for an earlier job are dropped here, so that the next use builds
    // them from the new options.
    m_connected = false;
    m_checkSettings = CheckSettingsOf(job);
    m_checks.reset();
    if (m_checkSettings.AnyOn())
        m_downloadSettings.PassesChecks = [this](const std::string& path,
                                                 std::optional<std::string_view> content) {
            // The callback holds this object's address, which stays good because the class cannot
            // be copied and keeps the settings itself.
            return FateOf(Checks().Examine(path, content));
        };
}

const ImageDownloadSettings& ImageSourceHarvest::DownloadSettings()
{
    // Made on first use, where a cookies file that cannot be read ends the run like any harvest
    // error.
    if (!m_connected) {
        // A flag records that this ran, because ConnectionOf gives null for default options and
        // null could not tell "not made yet" from "none needed". When it throws, the flag stays
        // false and the next call tries again.
        m_downloadSettings.Connection =
            ConnectionOf(m_connection, [this] { return m_state.StopAskedByUser(); });
        m_connected = true;
    }
    return m_downloadSettings;
}

ImageChecks& ImageSourceHarvest::Checks()
{
    // Made on first use, where a failure to set them up ends the run like any harvest error.
    if (!m_checks)
        m_checks = std::make_unique<ImageChecks>(m_checkSettings);
    return *m_checks;
}

void ImageSourceHarvest::HarvestSources(const std::vector<std::string>& sources, bool onceAJob,
                                        const std::function<bool()>& abandoned,
                                        const std::string& pageUrl)
{
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (m_state.StopRequested || abandoned())
            break;
        HarvestSource(sources[i], i, onceAJob, pageUrl);
        // Compared after the source is handled, so the one that reaches the limit is still saved;
        // the request then ends the loop before the next.
        if (static_cast<std::int64_t>(m_state.ImageCount()) >= m_imageLimit)
            m_state.StopRequested = true;
    }
}

void ImageSourceHarvest::HarvestSource(const std::string& source, std::size_t index, bool onceAJob,
                                       const std::string& pageUrl)
{
    // Only the shown text is shortened. Repeats are judged by the full source, as long data URIs
    // may share their first 200 characters.
    const std::string listed(Utf16Prefix(source, ListedSourceUnits));
    if (!onceAJob)
        m_state.AppendImageAlways(listed);
    else if (m_state.AppendImageOnce(source, listed) == 0)
        return;
    m_hooks.ListImage(listed);
    std::string saved;
    if (source.starts_with("data:image/"))
        saved = SaveCheckedInlineImage(source, index);
    else if (source.starts_with("http"))
        saved = m_hooks.Download(source, DownloadSettings(), pageUrl);
    // Also the way out for a source of another kind, which is listed but never saved.
    if (saved.empty())
        return;
    if (m_checkSettings.SkipDuplicates)
        Checks().Remember(saved);
    if (m_hooks.ImageSaved)
        m_hooks.ImageSaved(listed, saved);
}

std::string ImageSourceHarvest::SaveCheckedInlineImage(const std::string& source, std::size_t index)
{
    const std::string saved = SaveInlineImage(source, index, m_downloadSettings.DownloadFolder);
    DeleteIfTooSmall(saved, m_downloadSettings.MinimumFileSize);
    // The size rule may just have deleted the file, which a negative size shows. PassesChecks is
    // set only when some check is on, so testing it first avoids building checks nobody asked for.
    const bool stays =
        FileSizeOf(saved) >= 0 && (!m_downloadSettings.PassesChecks || Checks().Passes(saved));
    if (stays)
        return saved;
    ::unlink(saved.c_str());
    return {};
}

} // namespace zelmora
