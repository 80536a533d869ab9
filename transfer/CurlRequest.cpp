#include "CurlRequest.h"

#include "CurlGlobal.h"
#include "HttpFetcher.h"
#include "Text.h"
#include "WireUrl.h"

#include <curl/curl.h>

namespace zelmora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* AcceptHeader =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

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

} // namespace

// What the callbacks of one call share.
struct CurlRequest::Transfer
{
    CURL* Handle = nullptr;
    const BodySink* Sink = nullptr;
    std::chrono::seconds IdleLimit{};
    Clock::time_point LastActivity{};
    curl_off_t LastDownloaded = 0;
    curl_off_t LastUploaded = 0;
    int RedirectsTaken = 0;
    // Of the header block being read.
    bool HasLocation = false;
    // The body of a redirect that will be followed is thrown away.
    bool DiscardBody = false;
    bool SinkRefused = false;

    void NoteActivity() { LastActivity = Clock::now(); }

    void StartHop()
    {
        HasLocation = false;
        DiscardBody = false;
        NoteActivity();
    }

    // At the blank line after each header block, interim 1xx blocks included.
    void EndHeaders()
    {
        long status = 0;
        curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &status);
        DiscardBody = IsRedirectStatus(status) && HasLocation && RedirectsTaken < MaxRedirects;
        HasLocation = false;
    }

    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::string_view line(data, size * count);
        transfer.NoteActivity();
        if (StartsWithIgnoringCase(line, "location:")) {
            transfer.HasLocation = !Trim(line.substr(9)).empty();
        } else if (Trim(line).empty()) {
            transfer.EndHeaders();
        }
        return line.size();
    }

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const std::string_view piece(data, size * count);
        transfer.NoteActivity();
        if (transfer.DiscardBody)
            return piece.size();
        if (!(*transfer.Sink)(piece)) {
            transfer.SinkRefused = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return piece.size();
    }

    // libcurl calls this about once a second while nothing moves, and more often while data
    // flows; any change of the byte counts is traffic.
    static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        if (downloaded != transfer.LastDownloaded || uploaded != transfer.LastUploaded) {
            transfer.LastDownloaded = downloaded;
            transfer.LastUploaded = uploaded;
            transfer.NoteActivity();
        }
        const bool idleTooLong = Clock::now() - transfer.LastActivity >= transfer.IdleLimit;
        return idleTooLong ? 1 : 0;
    }
};

void CurlRequest::HandleDeleter::operator()(void* handle) const noexcept
{
    curl_easy_cleanup(handle);
}

CurlRequest::CurlRequest(std::string userAgent, std::chrono::seconds idleLimit)
    : m_handle(curl_easy_init()), m_userAgent(std::move(userAgent)), m_idleLimit(idleLimit)
{
    if (!m_handle)
        throw TransferError("The HTTP client could not be set up");
}

CurlRequest::~CurlRequest() = default;

void CurlRequest::ApplyProfile(Transfer& transfer)
{
    CURL* curl = m_handle.get();
    const auto set = [](CURLcode code) {
        if (code != CURLE_OK)
            throw TransferError(std::string("The HTTP client could not be set up: ") +
                                curl_easy_strerror(code));
    };
    set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    // An empty proxy also overrides the proxy environment variables.
    set(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, m_userAgent.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    set(static_cast<CURLcode>(CurlGlobal::ApplyTrustedCertificates(curl)));
    set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader));
    set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::OnBody));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
}

bool CurlRequest::PerformHop(Transfer& transfer, const std::string& url, Outcome& outcome)
{
    CURL* curl = m_handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    transfer.StartHop();

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (IsRefusal(code) && transfer.RedirectsTaken == 0 && status == 0) {
        outcome.Refusal = curl_easy_strerror(code);
        return false;
    }
    outcome.Completed = code == CURLE_OK && !transfer.SinkRefused;
    outcome.Failure = TransportFailure(code);
    outcome.Status = status;
    return code == CURLE_OK && transfer.DiscardBody;
}

CurlRequest::Outcome CurlRequest::Get(std::string_view url, const BodySink& sink)
{
    HeaderList headers(curl_slist_append(nullptr, AcceptHeader));
    if (!headers)
        throw TransferError("The HTTP client could not be set up");

    Transfer transfer;
    transfer.Handle = m_handle.get();
    transfer.Sink = &sink;
    transfer.IdleLimit = m_idleLimit;
    ApplyProfile(transfer);
    if (curl_easy_setopt(m_handle.get(), CURLOPT_HTTPHEADER, headers.get()) != CURLE_OK)
        throw TransferError("The HTTP client could not be set up");

    Outcome outcome;
    if (!HasWebScheme(url)) {
        outcome.Refusal = curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL);
        return outcome;
    }
    std::string next = WireUrl(url);
    while (PerformHop(transfer, next, outcome)) {
        char* location = nullptr;
        curl_easy_getinfo(m_handle.get(), CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr)
            break;
        next = WireUrl(location);
        ++transfer.RedirectsTaken;
    }
    return outcome;
}

} // namespace zelmora
