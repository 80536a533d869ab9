#include "RenderedHarvest.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "ImageChecks.h"
#include "ImageFiles.h"
#include "InlineImages.h"
#include "Text.h"

#include <filesystem>
#include <unistd.h>

namespace zelmora {
namespace {

// A listed source shows at most this many characters.
constexpr std::size_t ListedSourceUnits = 200;

} // namespace

RenderedHarvest::RenderedHarvest(const CrawlJob& job, CrawlState& state, CrawlEvents& events,
                                 PageRenderer& renderer, std::chrono::milliseconds waitLimit)
    : m_job(job), m_state(state), m_events(events), m_renderer(renderer),
      m_waitLimit(waitLimit), m_downloadSettings{job.DownloadFolder,  job.ImageExtensions,
                                                 job.UserAgent,       job.ConnectionTimeoutMs,
                                                 job.MinimumFileSize, {}},
      m_checkSettings{job.OnlyRealImages, job.MinimumWidth, job.MinimumHeight, job.SkipDuplicates,
                      job.DownloadFolder}
{
    if (m_checkSettings.AnyOn())
        m_downloadSettings.PassesChecks = [this](const std::string& path,
                                                 std::optional<std::string_view> content) {
            return Checks().Passes(path, content);
        };
}

RenderedHarvest::~RenderedHarvest() = default;

void RenderedHarvest::DownloadImagesWithEdge(const std::string& url)
{
    if (const std::optional<RenderedPage> page = Render(url, false))
        HarvestSources(page->ImageSources, Repeats::Listed);
}

std::vector<std::string> RenderedHarvest::HarvestUrlPage(const std::string& url)
{
    std::optional<RenderedPage> page = Render(url, true);
    if (!page)
        return {};
    HarvestSources(page->ImageSources, Repeats::Skipped);
    return std::move(page->Links);
}

std::optional<RenderedPage> RenderedHarvest::Render(const std::string& url, bool scroll)
{
    m_deadline = std::chrono::steady_clock::now() + m_waitLimit;
    return m_renderer.Render(url, scroll, [this] { return m_state.StopRequested.load(); });
}

bool RenderedHarvest::TimeIsUp() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

void RenderedHarvest::HarvestSources(const std::vector<std::string>& sources, Repeats repeats)
{
    if (sources.empty())
        return;
    std::filesystem::create_directories(m_job.DownloadFolder);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (m_state.StopRequested || TimeIsUp())
            break;
        const std::string listed(Utf16Prefix(sources[i], ListedSourceUnits));
        if (List(listed, repeats))
            Save(sources[i], i, listed);
        if (static_cast<std::int64_t>(m_state.ImageCount()) >= m_job.ImageLimit)
            m_state.StopRequested = true;
    }
}

bool RenderedHarvest::List(const std::string& listed, Repeats repeats)
{
    const std::size_t count = repeats == Repeats::Listed ? m_state.AppendImageAlways(listed)
                                                         : m_state.AppendImage(listed);
    if (count == 0)
        return false;
    m_events.ImageAdded(listed, static_cast<std::int64_t>(count));
    return true;
}

void RenderedHarvest::Save(const std::string& source, std::size_t index, const std::string& listed)
{
    std::string saved;
    if (source.starts_with("data:image/"))
        saved = SaveInline(source, index);
    else if (source.starts_with("http"))
        saved = DownloadImage(source, m_downloadSettings);
    if (saved.empty())
        return;
    if (m_checkSettings.SkipDuplicates)
        Checks().Remember(saved);
    m_events.ImageSaved(listed, saved);
}

std::string RenderedHarvest::SaveInline(const std::string& source, std::size_t index)
{
    std::string saved = SaveInlineImage(source, index, m_job.DownloadFolder);
    DeleteIfTooSmall(saved, m_job.MinimumFileSize);
    const bool stays =
        FileSizeOf(saved) >= 0 && (!m_downloadSettings.PassesChecks || Checks().Passes(saved));
    if (stays)
        return saved;
    ::unlink(saved.c_str());
    return {};
}

ImageChecks& RenderedHarvest::Checks()
{
    if (!m_checks)
        m_checks = std::make_unique<ImageChecks>(m_checkSettings);
    return *m_checks;
}

} // namespace zelmora
