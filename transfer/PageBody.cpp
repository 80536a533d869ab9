#include "PageBody.h"

#include "HttpFetcher.h"
#include "PageText.h"

namespace zelmora {
namespace {

bool StartsWithUtf16Mark(std::string_view body) noexcept
{
    return body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
}

// A page cut at the size cap may end inside a UTF-8 character; without the partial character
// the rest still decodes as UTF-8 instead of falling back to the 8-bit code page.
void DropPartialUtf8Character(std::string& body)
{
    std::size_t continuation = 0;
    while (continuation < 3 && continuation < body.size() &&
           (static_cast<unsigned char>(body[body.size() - 1 - continuation]) & 0xC0) == 0x80)
        ++continuation;
    if (continuation == body.size())
        return;
    const auto lead = static_cast<unsigned char>(body[body.size() - 1 - continuation]);
    const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (expected > continuation + 1)
        body.resize(body.size() - 1 - continuation);
}

} // namespace

bool PageBody::Take(std::string_view piece)
{
    const auto room = MaxPageBytes - m_bytes.size();
    if (piece.size() > room) {
        m_bytes.append(piece.substr(0, room));
        m_capped = true;
        return false;
    }
    m_bytes.append(piece);
    return true;
}

FetchedPage PageBody::ToPage(const TransferOutcome& outcome)
{
    if (!outcome.Refusal.empty())
        throw TransferError(outcome.Refusal);
    if (m_capped && !StartsWithUtf16Mark(m_bytes))
        DropPartialUtf8Character(m_bytes);
    FetchedPage page;
    page.Text = DecodePageText(m_bytes);
    // A page cut at the size cap was abandoned on purpose: what arrived is the page.
    if (!outcome.Completed && !m_capped)
        page.Failure = outcome.Failure.empty() ? "Transfer failed" : outcome.Failure;
    else if (outcome.Status >= 400)
        page.Failure = "HTTP " + std::to_string(outcome.Status);
    return page;
}

} // namespace zelmora
