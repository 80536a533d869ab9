/*
 * Posts form lines to a server and gives back the reply as UTF-8 text, with helpers that take such
 * a reply apart. MakerRequest tries https first and plain http when that attempt throws; each
 * attempt is one PostForm call with its own handle and connection. PostForm encodes the lines,
 * lets the Exchange callbacks collect the body and watch for silence, then decodes the body by its
 * content type. ReplyLines and TagValue work on the decoded text and need no connection.
 */
#include "MakerRequest.h"

#include "CurlGlobal.h"
#include "Text.h"
#include "TransferActivity.h"
#include "Windows1252.h"

#include <chrono>
#include <curl/curl.h>
#include <exception>
#include <memory>

namespace zelmora {
namespace {

using Clock = TransferActivity::Clock;

struct EasyDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

constexpr bool KeptInForm(unsigned char c) noexcept
{
    // Tested byte by byte, so each byte of a multi-byte UTF-8 character gets its own percent
    // escape.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
           c == '-' || c == '.' || c == '_';
}

void AppendFormEncoded(std::string& out, std::string_view text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptInForm(byte))
            out += c;
        else if (byte == ' ')
            out += '+';
        else
            AppendPercentEscape(out, byte);
    }
}

// Invalid bytes become U+FFFD, as a lenient decoder does.
std::string Utf8Repaired(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Char next = DecodeUtf8At(bytes, i);
        if (next.length == 0) {
            AppendUtf8(text, U'\uFFFD');
            // Steps one byte at a time, so each byte that starts no valid character gets its own
            // replacement and decoding resumes at the very next byte.
            ++i;
        } else {
            text.append(bytes.substr(i, next.length));
            i += next.length;
        }
    }
    return text;
}

// The value of the charset parameter, lower-cased and unquoted; "" when there is none.
std::string CharsetOf(std::string_view contentType)
{
    const std::string lower = AsciiLowerCopy(contentType);
    std::size_t from = 0;
    // Starts behind the first semicolon, so the media type itself is never taken for a parameter.
    // For 'text/html; charset="UTF-8"' the parameter shrinks from 'charset="utf-8"' to '="utf-8"',
    // then to the quoted value, and the result is utf-8.
    while ((from = lower.find(';', from)) != std::string::npos) {
        ++from;
        std::string_view parameter = Trim(std::string_view(lower).substr(from));
        if (!parameter.starts_with("charset"))
            continue;
        parameter = Trim(parameter.substr(7));
        if (!parameter.starts_with('='))
            continue;
        parameter = Trim(parameter.substr(1));
        parameter = parameter.substr(0, parameter.find(';'));
        parameter = Trim(parameter);
        if (parameter.size() >= 2 && parameter.front() == '"' && parameter.back() == '"')
            parameter = parameter.substr(1, parameter.size() - 2);
        return std::string(Trim(parameter));
    }
    return {};
}

bool IsEightBitCharset(std::string_view charset) noexcept
{
    // DecodeReply reads all of these as Windows-1252, which agrees with ASCII on the lower 128
    // values and with ISO-8859-1 on its printable characters. The comparison is exact and relies
    // on CharsetOf having lower-cased the name.
    for (const std::string_view name : {"windows-1252", "cp1252", "iso-8859-1", "iso8859-1",
                                        "latin1", "l1", "us-ascii", "ascii"}) {
        if (charset == name)
            return true;
    }
    return false;
}

// State of one transfer, reached by both callbacks through their user pointer. It has to stay at
// the same address until curl_easy_perform returns.
struct Exchange
{
    std::string Body;
    std::chrono::milliseconds IdleLimit{};
    TransferActivity Activity;

    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& exchange = *static_cast<Exchange*>(user);
        exchange.Body.append(data, size * count);
        exchange.Activity.Note();
        // Any other count would tell libcurl that the write failed and end the transfer.
        return size * count;
    }

    static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded)
    {
        auto& exchange = *static_cast<Exchange*>(user);
        exchange.Activity.NoteCounts(downloaded, uploaded);
        // A non-zero result makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK. libcurl
        // also calls this while no data moves, which is what lets a silent server be noticed.
        return exchange.Activity.IsIdleFor(exchange.IdleLimit, Clock::now()) ? 1 : 0;
    }
};

[[noreturn]] void Fail(std::string_view url, std::string_view why)
{
    throw MakerRequestError("The request to " + std::string(url) + " failed: " + std::string(why));
}

} // namespace

std::string FormBody(const std::vector<std::string>& lines)
{
    std::string body;
    for (const std::string& line : lines) {
        // Each line adds at least an equals sign, so the body is empty only before the first one.
        // The lines "name=a b&c" and "flag" give "name=a+b%26c&flag=": only the first equals sign
        // of a line divides name from value, and a line without one becomes a name with an empty
        // value.
        if (!body.empty())
            body += '&';
        const std::size_t equals = line.find('=');
        const std::string_view whole(line);
        AppendFormEncoded(body, whole.substr(0, equals));
        body += '=';
        if (equals != std::string::npos)
            AppendFormEncoded(body, whole.substr(equals + 1));
    }
    return body;
}

std::string DecodeReply(std::string_view body, std::string_view contentType)
{
    const std::string charset = CharsetOf(contentType);
    if (IsEightBitCharset(charset))
        return Utf8FromWindows1252(body);
    // An unknown charset is read as UTF-8 too: a reply is plain ASCII in practice.
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    // An empty charset ends up here as well, so a reply that names none is read as UTF-8.
    return Utf8Repaired(body);
}

std::string PostForm(std::string_view url, const std::vector<std::string>& lines,
                     std::int32_t timeoutMs, const ProxyRoute& proxy)
{
    const bool secure = StartsWithIgnoringCase(url, "https://");
    const std::string target(url);
    // CURLOPT_POSTFIELDS stores the pointer without copying, so this string has to live unchanged
    // until the transfer is done.
    const std::string body = FormBody(lines);
    // Zero would not mean "at once" to libcurl but its default or no limit, so zero and negative
    // values become 1 ms. With 5000, connecting and silence may each take 5 seconds and the whole
    // transfer 10.
    const long limitMs = timeoutMs > 0 ? long{timeoutMs} : 1L;

    EasyHandle handle(curl_easy_init());
    HeaderList headers(curl_slist_append(
        nullptr, "Content-Type: application/x-www-form-urlencoded; charset=utf-8"));
    // The empty "Expect:" removes the header libcurl may add to larger posts, which would make it
    // wait for a go-ahead before sending the body.
    for (const char* header : {"Connection: close", "Expect:"}) {
        if (headers) {
            // On success the head of the list stays the same, so headers already owns the grown
            // list. On failure the old list is still intact, and the reset frees it and leads to
            // the error below.
            curl_slist* grown = curl_slist_append(headers.get(), header);
            if (grown == nullptr)
                headers.reset();
        }
    }
    if (!handle || !headers)
        Fail(url, "the HTTP client could not be set up");

    Exchange exchange;
    exchange.IdleLimit = std::chrono::milliseconds(limitMs);
    CURL* curl = handle.get();
    // Throws at the first option that fails; the smart pointers then release the handle and the
    // header list.
    const auto set = [&](CURLcode code) {
        if (code != CURLE_OK)
            Fail(url, curl_easy_strerror(code));
    };
    set(curl_easy_setopt(curl, CURLOPT_URL, target.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http"));
    set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1}));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L));
    set(static_cast<CURLcode>(ApplyProxyRoute(curl, proxy)));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    set(static_cast<CURLcode>(CurlGlobal::ApplyTrustedCertificates(curl)));
    set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(curl, CURLOPT_POST, 1L));
    set(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())));
    set(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limitMs));
    // Connecting plus waiting for the response: neither may take longer than the time-out.
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2 * limitMs));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Exchange::OnBody));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Exchange::OnProgress));
    set(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange));
    set(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));

    const CURLcode code = curl_easy_perform(curl);
    // Only OnProgress can cause this code, so it stands for silence. Running into the connect or
    // total limit is reported with libcurl's own text below.
    if (code == CURLE_ABORTED_BY_CALLBACK)
        Fail(url, "no response within the time-out");
    if (code != CURLE_OK)
        Fail(url, curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (!secure && status >= 400)
        Fail(url, "HTTP status " + std::to_string(status));
    // Stays null when the reply has no Content-Type. Otherwise the text belongs to the handle, so
    // it has to be used before the handle is cleaned up.
    const char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeReply(exchange.Body, contentType != nullptr ? contentType : "");
}

std::string MakerRequest(std::string_view path, const std::vector<std::string>& lines,
                         std::int32_t timeoutMs, std::string_view host, const ProxyRoute& proxy)
{
    try {
        // Each attempt may take twice timeoutMs, so a caller can wait about four times that value
        // before it sees an error.
        return PostForm("https://" + std::string(host) + std::string(path), lines, timeoutMs,
                        proxy);
    } catch (...) {
        // Any failure of the secure attempt, whatever its kind, leads to the plain one.
    }
    const std::string plain = "http://" + std::string(host) + std::string(path);
    try {
        return PostForm(plain, lines, timeoutMs, proxy);
    } catch (const MakerRequestError&) {
        // Already names the address and the reason, so it passes unchanged; other standard
        // exceptions are turned into the same type below, so callers can catch one kind.
        throw;
    } catch (const std::exception& error) {
        Fail(plain, error.what());
    }
}

std::vector<std::string> ReplyLines(std::string_view reply)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text that ends in a line break gives no empty last line, but an empty line in between is
    // kept: "a\r\nb\n\nc\n" gives "a", "b", "" and "c".
    while (start < reply.size()) {
        const std::size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(reply.substr(start));
            break;
        }
        lines.emplace_back(reply.substr(start, end - start));
        start = end + 1;
        // Takes a carriage return and the line feed behind it as one break; otherwise each such
        // pair would add an empty line.
        if (reply[end] == '\r' && start < reply.size() && reply[start] == '\n')
            ++start;
    }
    return lines;
}

std::string TagValue(std::string_view line, std::string_view tag)
{
    if (line.empty() || tag.empty())
        return {};
    const std::string name = AsciiLowerCopy(tag);
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    // The line itself is not lower-cased, so its tags have to be in lower case already, with
    // nothing before or after them. The length check keeps the subtraction below from wrapping:
    // "<ok>yes</ok>" has 12 characters, and less 4 and 5 for the tags that leaves the 3 of "yes".
    // An empty element gives the same result as no match.
    if (line.size() < open.size() + close.size() || !line.starts_with(open) ||
        !line.ends_with(close))
        return {};
    return std::string(line.substr(open.size(), line.size() - open.size() - close.size()));
}

} // namespace zelmora
