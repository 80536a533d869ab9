/*
 * Prepares libcurl handles with the connection settings of one job and handles its waits before
 * another attempt. When there is a cookies file, the constructor loads it once into a libcurl
 * share, and Apply attaches each handle to that share, so cookies set by one transfer reach the
 * others. Without such a file there is no share, and Apply leaves a handle's cookie settings
 * alone. Mutexes guard the share, as transfers may run on several threads.
 */
#include "JobConnection.h"

#include "CookiesFile.h"
#include "HttpFetcher.h"
#include "ProxyRoute.h"

#include <algorithm>
#include <curl/curl.h>
#include <string>
#include <thread>

namespace zelmora {
namespace {

struct HandleDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

// How often a wait looks whether the user asked to stop.
constexpr std::chrono::milliseconds StopCheckInterval{50};

void SetUp(CURLcode code)
{
    if (code != CURLE_OK)
        throw TransferError(std::string("The HTTP client could not be set up: ") +
                            curl_easy_strerror(code));
}

} // namespace

// The cookies every transfer of the job reads and sets, whichever thread runs it.
struct JobConnection::Share
{
    CURLSH* Handle = curl_share_init();
    // Indexed by the kind of data libcurl names in each lock call; besides the cookies, it also
    // locks its own state of the share.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> Locks;

    Share()
    {
        if (Handle == nullptr)
            throw TransferError("The HTTP client could not be set up");
        curl_share_setopt(Handle, CURLSHOPT_LOCKFUNC, &Share::Lock);
        curl_share_setopt(Handle, CURLSHOPT_UNLOCKFUNC, &Share::Unlock);
        curl_share_setopt(Handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(Handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    // libcurl does not free a share that is still in use, so handles given to Apply have to be
    // cleaned up or detached before the JobConnection goes.
    ~Share() { curl_share_cleanup(Handle); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Share*>(user)->Locks[static_cast<std::size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Share*>(user)->Locks[static_cast<std::size_t>(data)].unlock();
    }

    // libcurl reads a cookie file when a transfer starts; loading it here puts its cookies in
    // the share once, for every transfer.
    void Load(const std::string& cookiesFile)
    {
        const std::unique_ptr<CURL, HandleDeleter> loader(curl_easy_init());
        if (!loader)
            throw TransferError("The HTTP client could not be set up");
        // Attached before the reload, so that the cookies land in the share and outlive this
        // short-lived handle.
        SetUp(curl_easy_setopt(loader.get(), CURLOPT_SHARE, Handle));
        SetUp(curl_easy_setopt(loader.get(), CURLOPT_COOKIEFILE, cookiesFile.c_str()));
        SetUp(curl_easy_setopt(loader.get(), CURLOPT_COOKIELIST, "RELOAD"));
    }
};

JobConnection::JobConnection(ConnectionOptions options, StopQuestion stopAsked)
    : m_options(std::move(options)), m_stopAsked(std::move(stopAsked))
{
    if (m_options.WaitSeconds > 0 || m_options.ObeyRobots || m_options.Retries > 0)
        m_pacing = std::make_unique<HostPacing>(m_options.WaitSeconds, m_options.RandomWait);
    if (m_options.CookiesFile.empty())
        return;
    // Checked up front because libcurl reports no error for a cookie file it cannot open.
    CheckCookiesFile(m_options.CookiesFile);
    m_share = std::make_unique<Share>();
    m_share->Load(m_options.CookiesFile);
}

// Defined here because unique_ptr needs the complete Share to delete it.
JobConnection::~JobConnection() = default;

bool JobConnection::WaitToRetry(std::string_view url, std::chrono::milliseconds wait) const
{
    const auto until = HostPacing::Clock::now() + wait;
    if (m_pacing)
        m_pacing->Pause(HostPacing::HostOf(url), until);
    for (;;) {
        // Asked before the time is checked, so a stop wins even when the wait is over. A wait of
        // 120 ms sleeps until 50, 100 and 120 ms, asking in between.
        if (m_stopAsked && m_stopAsked())
            return false;
        const auto now = HostPacing::Clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_until(std::min(until, now + StopCheckInterval));
    }
}

int JobConnection::Apply(void* curlHandle, std::string_view referer) const
{
    CURL* curl = curlHandle;
    CURLcode code = CURLE_OK;
    const auto set = [&code](CURLcode result) {
        // Keeps the first failure; later options are still set, but their results no longer change
        // the code.
        if (code == CURLE_OK)
            code = result;
    };
    set(static_cast<CURLcode>(ApplyProxyRoute(curl, {m_options.Proxy, m_options.ProxyUrl})));
    if (m_share) {
        set(curl_easy_setopt(curl, CURLOPT_SHARE, m_share->Handle));
        // The cookie engine, with nothing more to read: it keeps what the hosts set.
        set(curl_easy_setopt(curl, CURLOPT_COOKIEFILE, ""));
    }
    // libcurl copies the string, so the temporary may end with the call.
    if (m_options.SendReferer && !referer.empty())
        set(curl_easy_setopt(curl, CURLOPT_REFERER, std::string(referer).c_str()));
    return code;
}

} // namespace zelmora
