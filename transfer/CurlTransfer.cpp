#include "CurlTransfer.h"

#include "CurlGlobal.h"
#include "HttpFetcher.h"
#include "JobConnection.h"
#include "RetryRule.h"
#include "Text.h"
#include "TransferActivity.h"
#include "WireUrl.h"

#include <curl/curl.h>

namespace zelmora {
namespace {

constexpr const char* AcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

struct HandleDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};

struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

bool IsRedirectStatus(long status) noexcept
{
    return status >= 301 && status <= 308;
}

// Only web URLs are requested; libcurl would otherwise guess a scheme for a bare name.
bool HasWebScheme(std::string_view url) noexcept
{
    return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

bool IsRefusal(CURLcode code) noexcept
{
    return code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
           code == CURLE_FAILED_INIT || code == CURLE_NOT_BUILT_IN;
}

// Only the idle limit aborts from a callback, and that is a time-out.
std::string TransportFailure(CURLcode code)
{
    if (code == CURLE_OK)
        return {};
    return curl_easy_strerror(code == CURLE_ABORTED_BY_CALLBACK ? CURLE_OPERATION_TIMEDOUT : code);
}

void SetUp(CURLcode code)
{
    if (code != CURLE_OK)
        throw TransferError(std::string("The HTTP client could not be set up: ") +
                            curl_easy_strerror(code));
}

} // namespace

const int CurlTransfer::AbortedCode = CURLE_ABORTED_BY_CALLBACK;

// What the callbacks share; it stays at one address for the handle's whole life.
struct CurlTransfer::State
{
    std::unique_ptr<CURL, HandleDeleter> Handle{curl_easy_init()};
    std::unique_ptr<curl_slist, HeaderListDeleter> Headers{
        curl_slist_append(nullptr, AcceptHeader)};
    std::string UserAgent;
    BodySink Sink;
    std::chrono::seconds IdleLimit{};
    TransferActivity Activity;
    int RedirectsTaken = 0;
    // Of the header block being read.
    bool HasLocation = false;
    // The body of a redirect that will be followed is thrown away, and so is that of a busy
    // answer that will be tried again.
    bool DiscardBody = false;
    bool SinkRefused = false;
    BodyRestart RestartBody;
    int RetriesLeft = 0;
    int RetriesMade = 0;
    std::optional<std::chrono::milliseconds> WaitBeforeRetry;
    std::string HopUrl;
    TransferOutcome Outcome;

    void ApplyProfile()
    {
        CURL* curl = Handle.get();
        SetUp(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
        SetUp(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
        SetUp(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
        // An empty proxy also overrides the proxy environment variables.
        SetUp(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
        SetUp(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
        SetUp(curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent.c_str()));
        SetUp(curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L));
        SetUp(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
        SetUp(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
        SetUp(static_cast<CURLcode>(CurlGlobal::ApplyTrustedCertificates(curl)));
        SetUp(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::OnHeader));
        SetUp(curl_easy_setopt(curl, CURLOPT_HEADERDATA, this));
        SetUp(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::OnBody));
        SetUp(curl_easy_setopt(curl, CURLOPT_WRITEDATA, this));
        SetUp(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::OnProgress));
        SetUp(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this));
        SetUp(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
        SetUp(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, Headers.get()));
    }

    void StartHop(std::string url)
    {
        HopUrl = std::move(url);
        curl_easy_setopt(Handle.get(), CURLOPT_URL, HopUrl.c_str());
        curl_easy_setopt(Handle.get(), CURLOPT_HTTPGET, 1L);
        HasLocation = false;
        DiscardBody = false;
        Activity.Note();
    }

    // At the blank line after each header block, interim 1xx blocks included.
    void EndHeaders()
    {
        long status = 0;
        curl_easy_getinfo(Handle.get(), CURLINFO_RESPONSE_CODE, &status);
        DiscardBody = (IsRedirectStatus(status) && HasLocation && RedirectsTaken < MaxRedirects) ||
                      (RetriesLeft > 0 && (status == 429 || status == 503));
        HasLocation = false;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& state = *static_cast<State*>(user);
        const std::string_view line(data, size * count);
        state.Activity.Note();
        if (StartsWithIgnoringCase(line, "location:")) {
            state.HasLocation = !Trim(line.substr(9)).empty();
        } else if (Trim(line).empty()) {
            state.EndHeaders();
        }
        return line.size();
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& state = *static_cast<State*>(user);
        const std::string_view piece(data, size * count);
        state.Activity.Note();
        if (state.DiscardBody)
            return piece.size();
        if (!state.Sink(piece)) {
            state.SinkRefused = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return piece.size();
    }

    // libcurl calls this about once a second while nothing moves, and more often while data
    // flows.
    static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded)
    {
        auto& state = *static_cast<State*>(user);
        state.Activity.NoteCounts(downloaded, uploaded);
        return state.IsIdleTooLong(Clock::now()) ? 1 : 0;
    }

    bool IsIdleTooLong(Clock::time_point now) const noexcept
    {
        return Activity.IsIdleFor(IdleLimit, now);
    }

    void NoteRetryWait(CURLcode code)
    {
        if (RetriesLeft <= 0)
            return;
        curl_off_t retryAfter = 0;
        curl_easy_getinfo(Handle.get(), CURLINFO_RETRY_AFTER, &retryAfter);
        WaitBeforeRetry = zelmora::RetryWait(
            {Outcome.Status, code, SinkRefused, static_cast<std::int64_t>(retryAfter)},
            RetriesMade);
    }
};

CurlTransfer::CurlTransfer(const std::string& userAgent, std::chrono::seconds idleLimit,
                           BodySink sink, const JobConnection* connection, std::string_view referer)
    : m_state(std::make_unique<State>())
{
    if (!m_state->Handle || !m_state->Headers)
        throw TransferError("The HTTP client could not be set up");
    m_state->UserAgent = userAgent;
    m_state->Sink = std::move(sink);
    m_state->IdleLimit = idleLimit;
    m_state->ApplyProfile();
    m_connection = connection;
    if (connection != nullptr)
        SetUp(static_cast<CURLcode>(connection->Apply(m_state->Handle.get(), referer)));
}

CurlTransfer::~CurlTransfer() = default;

void* CurlTransfer::Handle() const noexcept
{
    return m_state->Handle.get();
}

bool CurlTransfer::Begin(std::string_view url)
{
    m_state->Outcome = {};
    m_state->RedirectsTaken = 0;
    m_state->SinkRefused = false;
    m_state->WaitBeforeRetry.reset();
    if (!HasWebScheme(url)) {
        m_state->Outcome.Refusal = curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL);
        return false;
    }
    m_state->StartHop(WireUrl(url));
    return true;
}

bool CurlTransfer::EndHop(int curlCode)
{
    State& state = *m_state;
    const auto code = static_cast<CURLcode>(curlCode);
    long status = 0;
    curl_easy_getinfo(state.Handle.get(), CURLINFO_RESPONSE_CODE, &status);
    TransferOutcome& outcome = state.Outcome;
    if (IsRefusal(code) && state.RedirectsTaken == 0 && status == 0) {
        outcome.Refusal = curl_easy_strerror(code);
        return false;
    }
    outcome.Completed = code == CURLE_OK && !state.SinkRefused;
    outcome.Failure = TransportFailure(code);
    outcome.Status = status;
    char* location = nullptr;
    if (code == CURLE_OK && state.DiscardBody)
        curl_easy_getinfo(state.Handle.get(), CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) {
        state.NoteRetryWait(code);
        return false;
    }
    state.StartHop(WireUrl(location));
    ++state.RedirectsTaken;
    return true;
}

bool CurlTransfer::IsIdleTooLong(Clock::time_point now) const noexcept
{
    return m_state->IsIdleTooLong(now);
}

std::string ImageFailureOf(const TransferOutcome& outcome)
{
    if (!outcome.Refusal.empty())
        return outcome.Refusal;
    if (!outcome.Completed)
        return outcome.Failure.empty() ? "Transfer failed" : outcome.Failure;
    if (outcome.Status != 200)
        return "HTTP " + std::to_string(outcome.Status);
    return {};
}

const TransferOutcome& CurlTransfer::Result() const noexcept
{
    return m_state->Outcome;
}

void CurlTransfer::AllowRetries(BodyRestart restartBody)
{
    m_state->RestartBody = std::move(restartBody);
    m_state->RetriesLeft = m_connection != nullptr ? m_connection->Options().Retries : 0;
}

std::optional<std::chrono::milliseconds> CurlTransfer::RetryWait() const noexcept
{
    return m_state->WaitBeforeRetry;
}

const std::string& CurlTransfer::AnsweringUrl() const noexcept
{
    return m_state->HopUrl;
}

bool CurlTransfer::Restart()
{
    State& state = *m_state;
    if (state.RetriesLeft <= 0 || !state.RestartBody || !state.RestartBody())
        return false;
    --state.RetriesLeft;
    ++state.RetriesMade;
    return true;
}

} // namespace zelmora
