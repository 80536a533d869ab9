#include "RenderedSite.h"

#include "ProcessTree.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace zelmora::testing {
namespace {

// Adds a picture by script, so that no picture's name stands in the page's text.
constexpr char AddPicture[] =
    "<script>function add(src) { const img = document.createElement('img'); img.src = src;"
    " document.body.appendChild(img); }</script>";

constexpr char NextLink[] = "<a href='/site/next'>next</a>";

// Pictures whose address a script sets once they come into view of root (the page when null).
std::string LazyPictures(const std::string& prefix, int count, const std::string& style,
                         const std::string& root = "null", const std::string& reveal = "")
{
    std::string html;
    for (int n = 1; n <= count; ++n)
        html += "<img class='lazy' data-src='/pic/" + prefix + "-" + std::to_string(n) +
                ".' style='" + style + "'>";
    html += "<script>const observer = new IntersectionObserver(entries => {"
            " for (const entry of entries) { if (!entry.isIntersecting) continue;"
            " const img = entry.target; observer.unobserve(img);"
            " img.src = img.dataset.src + ['p', 'n', 'g'].join(''); " +
            reveal + " } }, { root: " + root +
            " });"
            " document.querySelectorAll('img.lazy').forEach(img => observer.observe(img));"
            "</script>";
    return html;
}

std::map<std::string, std::string> SitePages()
{
    const std::string fadeIn =
        "img.style.opacity = 0; const start = performance.now();"
        " const fade = now => { img.style.opacity = Math.min(1, (now - start) / 300);"
        " if (now - start < 300) requestAnimationFrame(fade); else img.classList.add('shown'); };"
        " requestAnimationFrame(fade);";
    return {
        {"next", "<p>next</p><img src='/pic/next.png'>"},
        {"timer", std::string(AddPicture) + NextLink +
                      "<script>window.addEventListener('load', () => setTimeout(() => {"
                      " for (let n = 1; n <= 3; ++n) add('/pic/timer-' + n + '.png'); },"
                      " 1500));</script>"},
        {"scroll", std::string(NextLink) +
                       LazyPictures("scroll", 6, "display:block;width:10px;height:900px")},
        {"box", std::string(NextLink) + "<div id='box' style='height:300px;overflow:auto'>" +
                    LazyPictures("box", 6, "display:block;width:10px;height:400px",
                                 "document.getElementById('box')") +
                    "</div>"},
        {"wide", std::string(NextLink) + "<div style='white-space:nowrap'>" +
                     LazyPictures("wide", 6, "display:inline-block;width:1000px;height:10px") +
                     "</div>"},
        {"fade",
         std::string(NextLink) +
             LazyPictures("fade", 4, "display:block;width:10px;height:900px", "null", fadeIn)},
        {"dialogs", std::string(AddPicture) + NextLink +
                        "<script>alert('hello');</script><script>"
                        "window.addEventListener('load', () => {"
                        " add('/pic/answer-' + confirm('sure?') + '-' + prompt('name?', 'x') +"
                        " '.png');"
                        " window.open('/site/popup');"
                        " });</script>"},
        {"leave", std::string(NextLink) +
                      "<img src='/pic/leave.png'><script>window.addEventListener('beforeunload',"
                      " event => { event.preventDefault(); event.returnValue = 'stay'; });"
                      "</script>"},
        {"download",
         std::string(NextLink) +
             "<img src='/pic/download.png'><script>window.addEventListener('load',"
             " () => { const link = document.createElement('a');"
             " link.href = '/file/data.bin'; link.download = 'data.bin';"
             " document.body.appendChild(link); link.click(); link.remove(); });</script>"},
        {"moves", "<img src='/pic/before-moving.png'><script>window.addEventListener('load', () =>"
                  " setTimeout(() => location.replace('/site/moved'), 100));</script>"},
        {"moved", std::string(NextLink) + "<img src='/pic/moved.png'>"},
        {"crash", "<img src='/pic/crash-trigger.png'>"},
        {"anchor", std::string(AddPicture) +
                       "<img src='/pic/anchor.png'><div style='height:3000px'></div>"
                       "<p id='end'>end</p><script>window.addEventListener('hashchange', () => {"
                       " const link = document.createElement('a'); link.href = '/site/next';"
                       " link.textContent = 'next'; document.body.prepend(link); });</script>"},
    };
}

// Bytes named, not shown: a mismatch is easier to read.
std::string ServedOrNot(const std::string& name, const std::string& bytes)
{
    return bytes == RenderedSite::PictureBytes(name)
               ? "the picture served"
               : std::to_string(bytes.size()) + " other bytes";
}

} // namespace

int KillPageRenderers()
{
    int killed = 0;
    // The browser's page renderers are forks of its zygote, whose arguments they keep.
    for (const ProcessEntry& process : DescendantsOf(static_cast<int>(::getpid()))) {
        if (HasArgument(process.Parent, "--type=zygote") &&
            HasArgument(process.Pid, "--type=zygote") && ::kill(process.Pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

std::string RenderedSite::PictureBytes(const std::string& name)
{
    std::string bytes = "GIF89a";
    while (bytes.size() < 2048)
        bytes += name + ";";
    return bytes;
}

RenderedSite::RenderedSite() : m_server(std::make_unique<LocalHttpServer>())
{
    {
        // A port nobody listens on any more.
        LocalHttpServer closed;
        closed.Start();
        m_refusedUrl = closed.Url("/site/refused");
    }
    LocalHttpServer& server = *m_server;
    server.Routes().Get(
        R"(/pic/(.*))", [](const httplib::Request& request, httplib::Response& response) {
            if (request.matches[1].str() == "crash-trigger.png")
                KillPageRenderers();
            response.set_content(PictureBytes(request.matches[1].str()), "image/gif");
        });
    server.Routes().Get("/file/data.bin", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Disposition", "attachment; filename=data.bin");
        response.set_content(std::string(4096, 'd'), "application/octet-stream");
    });
    server.Routes().Get("/site/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("<img src='/pic/error-page.png'><a href='/site/next'>next</a>",
                             "text/html");
    });
    server.Routes().Get("/site/never",
                        [&server](const httplib::Request&, httplib::Response& response) {
                            server.HoldUntilReleased(WaitLimit + std::chrono::seconds(10));
                            response.set_content("<img src='/pic/too-late.png'>", "text/html");
                        });
    server.Routes().Get(R"(/site/(\w+))",
                        [](const httplib::Request& request, httplib::Response& response) {
                            static const std::map<std::string, std::string> pages = SitePages();
                            const auto page = pages.find(request.matches[1].str());
                            if (page == pages.end()) {
                                response.status = 404;
                                return;
                            }
                            response.set_content("<!DOCTYPE html><html><body style='margin:0'>" +
                                                     page->second + "</body></html>",
                                                 "text/html");
                        });
    server.Start();
}

RenderedSite::~RenderedSite()
{
    m_server->Release();
}

bool RenderedSite::AWindowWasOpened() const
{
    const std::vector<std::string> targets = m_server->Targets();
    return std::find(targets.begin(), targets.end(), "/site/popup") != targets.end();
}

std::string RenderedSite::Url(const std::string& path) const
{
    return path.starts_with("/") ? m_server->Url(path) : path;
}

std::vector<RenderedSiteCase> RenderedSite::Cases() const
{
    const auto pictures = [](const std::string& prefix, int count) {
        std::map<std::string, std::string> files = {{"next.png", PictureBytes("next.png")}};
        for (int n = 1; n <= count; ++n) {
            const std::string name = prefix + "-" + std::to_string(n) + ".png";
            files.emplace(name, PictureBytes(name));
        }
        return files;
    };
    const auto named = [](std::initializer_list<std::string> names) {
        std::map<std::string, std::string> files;
        for (const std::string& name : names)
            files.emplace(name, PictureBytes(name));
        return files;
    };
    // A page started alone whose link leads to the next one.
    const auto OnePageThenNext = [](const std::string& name, const std::string& page,
                                    std::map<std::string, std::string> files) {
        return RenderedSiteCase{
            name, {"/site/" + page}, {"/site/" + page, "/site/next"}, {}, std::move(files)};
    };
    return {
        OnePageThenNext("pictures after a timer", "timer", pictures("timer", 3)),
        OnePageThenNext("pictures on scrolling", "scroll", pictures("scroll", 6)),
        OnePageThenNext("pictures in a scrolling box", "box", pictures("box", 6)),
        OnePageThenNext("a page wider than the window", "wide", pictures("wide", 6)),
        OnePageThenNext("pictures that fade in", "fade", pictures("fade", 4)),
        OnePageThenNext("dialogs and windows", "dialogs",
                        named({"answer-false-null.png", "next.png"})),
        {"a page that asks to stay",
         {"/site/leave", "/site/next"},
         {"/site/leave", "/site/next"},
         {},
         named({"leave.png", "next.png"})},
        OnePageThenNext("a page that starts a download", "download",
                        named({"download.png", "next.png"})),
        OnePageThenNext("a page that moves on by itself", "moves",
                        named({"moved.png", "next.png"})),
        {"pages that cannot be had",
         {"/site/missing", m_refusedUrl, "/site/next"},
         {"/site/missing", m_refusedUrl, "/site/next"},
         {{"/site/missing", "HTTP 404"}, {m_refusedUrl, "net::ERR_CONNECTION_REFUSED"}},
         named({"next.png"})},
        {"a renderer that dies",
         {"/site/crash", "/site/next"},
         {"/site/crash", "/site/next"},
         {{"/site/crash", "the page's renderer process ended"}},
         named({"next.png"})},
        {"a page that never ends",
         {"/site/never", "/site/next"},
         {"/site/never", "/site/next"},
         {{"/site/never", "not rendered within"}},
         named({"next.png"})},
        {"another place of the page shown",
         {"/site/anchor", "/site/anchor#end"},
         {"/site/anchor", "/site/anchor#end", "/site/next"},
         {},
         named({"anchor.png", "next.png"})},
    };
}

RenderedSiteOutcome RenderedSite::Expected(const RenderedSiteCase& test) const
{
    RenderedSiteOutcome expected;
    for (const std::string& page : test.Visited)
        expected.Visited.push_back(Url(page));
    for (const auto& [page, reason] : test.Failed)
        expected.Failed.emplace(Url(page), reason);
    for (const auto& [name, bytes] : test.Files)
        expected.Files.emplace(name, ServedOrNot(name, bytes));
    return expected;
}

RenderedSiteOutcome RenderedSite::Comparable(const RenderedSiteCase& test,
                                             RenderedSiteOutcome outcome) const
{
    for (const auto& [page, reason] : test.Failed) {
        const auto told = outcome.Failed.find(Url(page));
        if (told != outcome.Failed.end() && told->second.starts_with(reason))
            told->second = reason;
    }
    for (auto& [name, bytes] : outcome.Files)
        bytes = ServedOrNot(name, bytes);
    return outcome;
}

} // namespace zelmora::testing
