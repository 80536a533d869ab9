#include "RenderedHarvest.h"

#include "CrawlState.h"
#include "HttpFetcher.h"

#include <filesystem>

namespace zelmora {

RenderedHarvest::RenderedHarvest(const CrawlJob& job, CrawlState& state, Hooks hooks,
                                 PageRenderer& renderer, std::chrono::milliseconds waitLimit)
    : m_job(job), m_state(state), m_renderer(renderer), m_waitLimit(waitLimit),
      m_sources(state, {std::move(hooks.ListImage),
                        [](const std::string& url, const ImageDownloadSettings& settings) {
                            return DownloadImage(url, settings);
                        },
                        std::move(hooks.ImageSaved)})
{
    m_sources.SetJob(job);
}

std::string RenderedHarvest::DownloadImagesWithEdge(const std::string& url)
{
    const std::optional<RenderedPage> page = Render(url, RenderMode::SearchPage);
    if (!page)
        return {};
    HarvestSources(page->ImageSources, false);
    return page->Failure;
}

RenderedPageOutcome RenderedHarvest::HarvestRenderedPage(const std::string& url)
{
    std::optional<RenderedPage> page = Render(url, RenderMode::CrawledPage);
    if (!page)
        return {};
    if (!page->Failure.empty())
        return {{}, std::move(page->Failure)};
    HarvestSources(page->ImageSources, true);
    return {std::move(page->Links), {}};
}

std::optional<RenderedPage> RenderedHarvest::Render(const std::string& url, RenderMode mode)
{
    m_deadline = std::chrono::steady_clock::now() + m_waitLimit;
    return m_renderer.Render(url, mode, [this] { return m_state.StopRequested.load(); });
}

bool RenderedHarvest::TimeIsUp() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

void RenderedHarvest::HarvestSources(const std::vector<std::string>& sources, bool onceAJob)
{
    if (sources.empty())
        return;
    std::filesystem::create_directories(m_job.DownloadFolder);
    m_sources.HarvestSources(sources, onceAJob, [this] { return TimeIsUp(); });
}

} // namespace zelmora
