// An image file from its creation to the decision whether it stays.
#pragma once

#include "HeldContent.h"
#include "ImageFate.h"
#include "ImageFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// While the file is open it is listed among the files being written, so a process that ends at
// once removes it rather than leave a cut-off picture behind.
class NewImageFile
{
public:
    // Creates choice.Chosen, new and empty. When another writer has taken that name meanwhile,
    // the next free name made from choice.Wanted is taken instead, so suffixes never pile up.
    // Content up to contentHeldInMemory bytes is also kept in memory for the check. Throws
    // TransferError.
    explicit NewImageFile(const ImageFileChoice& choice, std::size_t contentHeldInMemory = 0);
    // A file not finished is closed and deleted.
    ~NewImageFile();
    NewImageFile(const NewImageFile&) = delete;
    NewImageFile& operator=(const NewImageFile&) = delete;

    const std::string& Path() const noexcept { return m_path; }

    // 0, or the errno of the failed write.
    int Write(std::string_view data);

    // Empties the file for the content to arrive again; 0 or the errno of the failure.
    int Restart();

    // Closes the file and keeps it only when keep holds, the close succeeded, it has at least
    // minimumSize bytes and check, when given, passes it. Gives 0, or the errno of the close.
    int Finish(bool keep, std::int32_t minimumSize, const FileCheck& check = {});

    // What Finish made of the file: Saved when it stays, else why not (Failed when keep did not
    // hold, NotDownloaded when the process was ending).
    ImageFate Fate() const noexcept { return m_fate; }
    bool Kept() const noexcept { return m_fate == ImageFate::Saved; }
    // The size the size rule refused; -1 when it refused none.
    std::int64_t RefusedSize() const noexcept { return m_refusedSize; }

private:
    std::string m_path;
    int m_fd = -1;
    ImageFate m_fate = ImageFate::NotDownloaded;
    std::int64_t m_refusedSize = -1;
    HeldContent m_content;
};

} // namespace zelmora
