/*
 * Renders pages in the browser and hands the image addresses they show to m_sources, which fetches
 * through DownloadImage. Search pages and crawled pages both go through Render, which connects the
 * browser, sets the deadline and then blocks in the renderer. The harvest that follows measures
 * itself against that same deadline, so one page must be finished before the next is rendered.
 */
#include "RenderedHarvest.h"

#include "CrawlState.h"
#include "HttpFetcher.h"

#include <filesystem>

namespace zelmora {

RenderedHarvest::RenderedHarvest(const CrawlJob& job, CrawlState& state, Hooks hooks,
                                 PageRenderer& renderer, std::chrono::milliseconds waitLimit)
    : m_job(job), m_state(state), m_renderer(renderer), m_waitLimit(waitLimit),
      m_sources(state,
                {std::move(hooks.ListImage),
                 [](const std::string& url, const ImageDownloadSettings& settings,
                    const std::string& referer) { return DownloadImage(url, settings, referer); },
                 std::move(hooks.ImageSaved)})
{
    m_sources.SetJob(job);
}

std::string RenderedHarvest::DownloadImagesWithEdge(const std::string& url)
{
    const std::optional<RenderedPage> page = Render(url, RenderMode::SearchPage, {});
    // A stop gives the same empty text as a render without failure.
    if (!page)
        return {};
    // Unlike a crawled page, a search page that failed still has its images harvested before the
    // failure is passed on.
    HarvestSources(page->ImageSources, false, url);
    return page->Failure;
}

RenderedPageOutcome RenderedHarvest::HarvestRenderedPage(const std::string& url,
                                                         const std::string& referer)
{
    std::optional<RenderedPage> page = Render(url, RenderMode::CrawledPage, referer);
    if (!page)
        return {};
    if (!page->Failure.empty())
        return {{}, std::move(page->Failure)};
    HarvestSources(page->ImageSources, true, url);
    return {std::move(page->Links), {}};
}

std::optional<RenderedPage> RenderedHarvest::Render(const std::string& url, RenderMode mode,
                                                    const std::string& referer)
{
    Connect();
    // Set after Connect, so the wait for cookies does not count. With a limit of 60 s, a render of
    // 20 s leaves 40 s until TimeIsUp turns true.
    m_deadline = std::chrono::steady_clock::now() + m_waitLimit;
    return m_renderer.Render(url, mode, referer, [this] { return m_state.StopRequested.load(); });
}

void RenderedHarvest::Connect()
{
    if (m_connected)
        return;
    if (const std::string refused = m_renderer.Connect(BrowserConnection::Of(m_job.Connection));
        !refused.empty())
        throw BrowserConnectionError(refused);
    // Not reached after a refusal, so the next render asks again.
    m_connected = true;
}

bool RenderedHarvest::TimeIsUp() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

void RenderedHarvest::HarvestSources(const std::vector<std::string>& sources, bool onceAJob,
                                     const std::string& pageUrl)
{
    if (sources.empty())
        return;
    // Made only once there are sources, so a page without images creates no folder.
    std::filesystem::create_directories(m_job.DownloadFolder);
    m_sources.HarvestSources(
        sources, onceAJob, [this] { return TimeIsUp(); }, pageUrl);
}

} // namespace zelmora
