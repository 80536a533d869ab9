/*
 * Renders a page through m_renderer and hands the image sources it gives to m_sources, whose
 * callbacks turn progress into events. Render has to come before HarvestSources, because it sets
 * the deadline that the harvest then checks. A page without a result yields neither images nor
 * links.
 */
#include "RenderedHarvest.h"

#include "CrawlEvents.h"
#include "CrawlState.h"
#include "HttpFetcher.h"

#include <filesystem>

namespace zelmora {

RenderedHarvest::RenderedHarvest(const CrawlJob& job, CrawlState& state, CrawlEvents& events,
                                 PageRenderer& renderer, std::chrono::milliseconds waitLimit)
    : m_job(job), m_state(state), m_events(events), m_renderer(renderer), m_waitLimit(waitLimit),
      m_sources(state, {[this](const std::string& entry) {
                            // The harvest lists on this thread, so the count is that of this entry.
                            m_events.ImageAdded(entry,
                                                static_cast<std::int64_t>(m_state.ImageCount()));
                        },
                        [](const std::string& url, const ImageDownloadSettings& settings) {
                            return DownloadImage(url, settings);
                        },
                        [this](const std::string& entry, const std::string& file) {
                            m_events.ImageSaved(entry, file);
                        }})
{
    m_sources.SetJob(job);
}

void RenderedHarvest::DownloadImagesWithEdge(const std::string& url)
{
    if (const std::optional<RenderedPage> page = Render(url, false))
        HarvestSources(page->ImageSources, false);
}

std::vector<std::string> RenderedHarvest::HarvestRenderedPage(const std::string& url)
{
    std::optional<RenderedPage> page = Render(url, true);
    if (!page)
        return {};
    HarvestSources(page->ImageSources, true);
    // page is local and its images are done with, so the links are moved out instead of copied.
    return std::move(page->Links);
}

std::optional<RenderedPage> RenderedHarvest::Render(const std::string& url, bool scroll)
{
    // Taken before the renderer starts, so both phases share one limit: of 30 s, a rendering of 12
    // s leaves 18 s for the harvest.
    m_deadline = std::chrono::steady_clock::now() + m_waitLimit;
    // A predicate, not a value, is passed so that a stop asked for during the rendering can be
    // noticed.
    return m_renderer.Render(url, scroll, [this] { return m_state.StopRequested.load(); });
}

bool RenderedHarvest::TimeIsUp() const
{
    return std::chrono::steady_clock::now() >= m_deadline;
}

void RenderedHarvest::HarvestSources(const std::vector<std::string>& sources, bool onceAJob)
{
    // Returning here keeps a page without images from creating the folder.
    if (sources.empty())
        return;
    std::filesystem::create_directories(m_job.DownloadFolder);
    m_sources.HarvestSources(sources, onceAJob, [this] { return TimeIsUp(); });
}

} // namespace zelmora
