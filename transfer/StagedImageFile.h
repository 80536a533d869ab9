// An image downloaded into a hidden temporary file of the download folder and moved under its
// image name only once it is settled, so transfers can run at once while names are still given
// in the order the images were accepted.
#pragma once

#include "HeldContent.h"
#include "ImageFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// While the temporary file exists it is listed among the files being written, so a process that
// ends at once removes it.
class StagedImageFile
{
public:
    // Creates a new ".zelmora-XXXXXX.part" file in the folder of wanted, the image's file before
    // any " (n)" suffix. Throws TransferError naming the image's file when it cannot be created.
    // content holds what is written in memory, within its limit, for the check: such a file is
    // only written when it is committed.
    explicit StagedImageFile(std::string wanted, HeldContent content = HeldContent());
    // A file not committed is closed and deleted.
    ~StagedImageFile();
    StagedImageFile(const StagedImageFile&) = delete;
    StagedImageFile& operator=(const StagedImageFile&) = delete;

    const std::string& TemporaryPath() const noexcept { return m_temporaryPath; }
    const std::string& Wanted() const noexcept { return m_wanted; }

    // Throws the error Commit would give now when the name the file would take is a folder's.
    static void ThrowIfNameIsAFolder(const std::string& wanted);

    // 0, or the errno of the failed write.
    int Write(std::string_view data);

    // Closes the file. It stays only when keep holds, the close succeeded, it has at least
    // minimumSize bytes and check, when given, passes the temporary file: it is then moved to the
    // first free name made from wanted, never over an existing file. Gives that name, or "" when
    // the file was deleted. Throws TransferError when the name cannot be taken (a folder has it,
    // the folder refuses).
    std::string Commit(bool keep, std::int32_t minimumSize, const FileCheck& check = {});

    // Closes and deletes the file.
    void Discard() noexcept;

    // The memory that held the content, for another file; after Commit or Discard.
    std::string TakeContentBuffer() { return m_content.TakeBuffer(); }

private:
    std::string m_wanted;
    std::string m_temporaryPath;
    int m_fd = -1;
    std::int64_t m_written = 0;
    HeldContent m_content;
};

} // namespace zelmora
