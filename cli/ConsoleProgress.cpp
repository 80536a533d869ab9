/*
 * Keeps one terminal line in step with a running job. The count and page callbacks store their
 * value under m_mutex; a new page redraws at once, while counts pass through the time limit in
 * DrawIfDue. LineText builds the text from the stored values, Draw cuts it to the terminal's width
 * and WriteOut sends it. These helpers take no lock themselves, so the caller must hold m_mutex.
 * ShowStopping and Abandon give up rather than wait for a busy lock or terminal.
 */
#include "ConsoleProgress.h"

#include "FormatCount.h"
#include "Text.h"

#include <cerrno>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zelmora {
namespace {

// Erases from the cursor to the end of the line, so a shorter text leaves no tail of a longer one.
constexpr std::string_view ClearToLineEnd = "\x1b[K";
constexpr std::size_t FallbackWidth = 80;

// Page URLs come from the web: control characters (escape sequences among them) are shown as
// "?" rather than obeyed by the terminal.
std::string Printable(std::string_view text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // UTF-8 writes the control characters U+0080 to U+009F as 0xC2 and a second byte from 0x80
        // to 0x9F.
        const bool c1Control = byte == 0xC2 && i + 1 < text.size() &&
                               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                               static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (c1Control) {
            shown += '?';
            // Skips the second byte too: "a", 0xC2, 0x9B, "b" is shown as "a?b".
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

constexpr std::string_view EndWord(ConsoleProgress::JobEnd end) noexcept
{
    switch (end) {
    case ConsoleProgress::JobEnd::Stopped:
        return "Stopped.";
    case ConsoleProgress::JobEnd::Failed:
        return "Failed.";
    case ConsoleProgress::JobEnd::Done:
        break;
    }
    return "Done.";
}

} // namespace

ConsoleProgress::ConsoleProgress(int fd, bool shown, bool countsSavedFiles, bool countsKnownFiles)
    : m_fd(fd), m_shown(shown), m_countsSavedFiles(countsSavedFiles),
      m_countsKnownFiles(countsKnownFiles), m_separator(shown ? UserThousandsSeparator() : ",")
{}

void ConsoleProgress::PageStarted(const std::string& url, std::int64_t ordinal)
{
    const std::lock_guard lock(m_mutex);
    // Cleaned once here, so LineText can insert it unchanged at every redraw.
    m_page = Printable(url);
    m_ordinal = ordinal;
    Draw();
}

void ConsoleProgress::UrlsAdded(std::int64_t count)
{
    const std::lock_guard lock(m_mutex);
    m_urls = count;
    DrawIfDue();
}

void ConsoleProgress::ImageAdded(const std::string&, std::int64_t count)
{
    const std::lock_guard lock(m_mutex);
    m_images = count;
    DrawIfDue();
}

void ConsoleProgress::ImageSaved(const std::string&, const std::string&)
{
    const std::lock_guard lock(m_mutex);
    ++m_savedFiles;
    DrawIfDue();
}

void ConsoleProgress::ImageKnown(const std::string&, const std::string&)
{
    const std::lock_guard lock(m_mutex);
    ++m_knownFiles;
    DrawIfDue();
}

void ConsoleProgress::ShowStopping()
{
    // Set before the lock is tried: when another thread holds it, the next Draw still shows the
    // word. It is written without the mutex, hence atomic.
    m_stopping = true;
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock && TakesOutputNow())
        Draw();
}

void ConsoleProgress::Finish(JobEnd end)
{
    const std::lock_guard lock(m_mutex);
    if (!m_shown)
        return;
    WriteOut("\r" + std::string(ClearToLineEnd) + std::string(EndWord(end)) + " " + CountsText() +
             "\n");
    // Keeps a later Abandon from adding a second line end.
    m_lineOpen = false;
}

void ConsoleProgress::Abandon()
{
    const std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock && m_shown && m_lineOpen && TakesOutputNow())
        WriteOut("\n");
}

std::string ConsoleProgress::CountsText() const
{
    std::string counts = "Total URLs: " + FormatCount(m_urls, m_separator) +
                         "   Total Images: " + FormatCount(m_images, m_separator);
    if (m_countsSavedFiles)
        counts += "   Saved: " + FormatCount(m_savedFiles, m_separator);
    if (m_countsKnownFiles)
        counts += "   Known: " + FormatCount(m_knownFiles, m_separator);
    return counts;
}

std::string ConsoleProgress::LineText() const
{
    // The counts come before the page, so a narrow terminal cuts the URL first.
    std::string line = (m_stopping ? "Stopping... " : "") + CountsText();
    if (!m_page.empty())
        line += "   Loading " + m_page + "... (" + FormatCount(m_ordinal, m_separator) + ")";
    return line;
}

void ConsoleProgress::Draw()
{
    if (!m_shown)
        return;
    // One column stays free: a line that fills the terminal would wrap onto the next.
    const std::string line = LineText();
    // TerminalWidth gives at least 2, so the subtraction never reaches zero.
    WriteOut("\r" + std::string(Utf16Prefix(line, TerminalWidth() - 1)) +
             std::string(ClearToLineEnd));
    m_lineOpen = true;
    m_lastDraw = std::chrono::steady_clock::now();
}

void ConsoleProgress::DrawIfDue()
{
    // A skipped redraw loses nothing, as the count is already stored: after a draw at 0 ms, counts
    // at 40 and 90 ms wait, and one at 100 ms draws them all.
    if (std::chrono::steady_clock::now() - m_lastDraw >= CountRedrawInterval)
        Draw();
}

void ConsoleProgress::WriteOut(const std::string& text) const
{
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto written = ::write(m_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A terminal that is gone takes no progress; the job goes on.
        if (written <= 0)
            return;
        // write may take only part: of 100 bytes with 60 taken, the next round sends the remaining
        // 40.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

bool ConsoleProgress::TakesOutputNow() const
{
    pollfd terminal{m_fd, POLLOUT, 0};
    // The zero timeout makes poll return at once. POLLOUT is tested as well because poll also
    // returns 1 for an error or a hang-up.
    return ::poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLOUT) != 0;
}

std::size_t ConsoleProgress::TerminalWidth() const
{
    winsize size{};
    // The call can succeed with a width of 0 when the terminal's size is not set.
    if (::ioctl(m_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        return size.ws_col;
    return FallbackWidth;
}

} // namespace zelmora
