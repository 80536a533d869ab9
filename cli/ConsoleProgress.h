// The job's progress on a terminal: one line rewritten in place, with the window's status texts.
#pragma once

#include "CrawlEvents.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace zelmora {

class ConsoleProgress : public CrawlEvents
{
public:
    enum class JobEnd
    {
        Done,
        Stopped,
        Failed
    };

    // Draws on fd when shown; otherwise every call is silent. A job that saves images also
    // shows how many files it saved, and one that fetches only new images how many it knew.
    ConsoleProgress(int fd, bool shown, bool countsSavedFiles = false,
                    bool countsKnownFiles = false);

    void PageStarted(const std::string& url, std::int64_t ordinal) override;
    // The line shows where the job is, not what went wrong on the way.
    void PageFailed(const std::string&, const std::string&) override {}
    void UrlsAdded(std::int64_t count) override;
    void ImageAdded(const std::string& url, std::int64_t count) override;
    void ImageSaved(const std::string& url, const std::string& file) override;
    void ImageKnown(const std::string& url, const std::string& file) override;
    void JobFinished() override {}
    // A command line makes no sound.
    void PlayDefaultAlert() override {}

    // Tells that a stop was asked for; the job may still wait for a page. Never waits for the
    // terminal: a terminal that cannot take the line now gets it with the next one.
    void ShowStopping();
    // Replaces the line with the summary and ends it, so later messages start on a line of
    // their own.
    void Finish(JobEnd end);
    // Ends the line as it is, for a process about to quit; nothing when the terminal cannot take
    // it at once (paused with Ctrl-S, or another thread is writing to it).
    void Abandon();

private:
    // Counts change many times a second; the line is redrawn at most this often for them.
    static constexpr std::chrono::milliseconds CountRedrawInterval{100};

    std::string CountsText() const;
    std::string LineText() const;
    void Draw();
    void DrawIfDue();
    void WriteOut(const std::string& text) const;
    // Whether a short write to the terminal would not wait.
    bool TakesOutputNow() const;
    std::size_t TerminalWidth() const;

    int m_fd;
    bool m_shown;
    bool m_countsSavedFiles;
    bool m_countsKnownFiles;
    std::string m_separator;
    std::mutex m_mutex;
    std::int64_t m_urls = 0;
    std::int64_t m_images = 0;
    std::int64_t m_savedFiles = 0;
    std::int64_t m_knownFiles = 0;
    std::string m_page;
    std::int64_t m_ordinal = 0;
    std::atomic<bool> m_stopping{false};
    bool m_lineOpen = false;
    std::chrono::steady_clock::time_point m_lastDraw;
};

} // namespace zelmora
