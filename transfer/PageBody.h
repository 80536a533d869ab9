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
    PageBody() = default;
    ~PageBody();
    PageBody(const PageBody&) = delete;
    PageBody& operator=(const PageBody&) = delete;

    // Takes one piece of the body; false once the size cap is reached, or a piece cannot be
    // written to the spill file, which ends the transfer.
    bool Take(std::string_view piece);

    // Forgets what arrived, for the page to arrive again from its start; false when a spill file
    // cannot be emptied.
    bool Restart();

    // Moves what arrived so far out of memory into an unnamed temporary file, where every later
    // piece goes too; ToPage reads it back. False when no such file can be made.
    bool SpillToFile();
    bool Spilled() const noexcept { return m_spillFd >= 0; }

    // The page made of the body and the transfer's outcome. Throws TransferError when the URL was
    // refused (the message says why) and when the text cannot be decoded.
    FetchedPage ToPage(const TransferOutcome& outcome);

private:
    // Reads a spilled body back into memory; false when it cannot.
    bool ReadBack();

    std::string m_bytes;
    std::size_t m_size = 0;
    bool m_capped = false;
    int m_spillFd = -1;
    bool m_spillFailed = false;
};

} // namespace zelmora
