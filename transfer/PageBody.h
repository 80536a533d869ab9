// The body of a page as it arrives, cut at the size cap, and the page it makes.
#pragma once

#include "CurlTransfer.h"

#include <string>
#include <string_view>

namespace zelmora {

struct FetchedPage;

class PageBody
{
public:
    // Takes one piece of the body; false once the size cap is reached, which ends the transfer.
    bool Take(std::string_view piece);

    // The page made of the body and the transfer's outcome. Throws TransferError when the URL was
    // refused (the message says why) and when the text cannot be decoded.
    FetchedPage ToPage(const TransferOutcome& outcome);

private:
    std::string m_bytes;
    bool m_capped = false;
};

} // namespace zelmora
