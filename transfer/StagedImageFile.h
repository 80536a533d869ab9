// An image downloaded into a temporary file of the download folder that takes its image name only
// once it is settled, so transfers can run at once while names are still given in the order the
// images were accepted. Where the file system allows it the temporary file has no name at all, so
// nothing of it outlives the process, however that ends.
#pragma once

#include "HeldContent.h"
#include "ImageFate.h"
#include "ImageFiles.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zelmora {

// A hidden temporary file is listed among the files being written while it exists, so a process
// that ends at once removes it, and locked, so a later job can tell one left by a crash.
class StagedImageFile
{
public:
    enum class Kind
    {
        // An unnamed file where the file system has them, else a hidden one.
        UnnamedWhereSupported,
        // Always a hidden ".zelmora-XXXXXX.part" file, as on file systems without unnamed files.
        Hidden
    };

    // Creates the temporary file in the folder of wanted, the image's file before any " (n)"
    // suffix. Throws TransferError naming the image's file when it cannot be created. content
    // holds what is written in memory, within its limit, for the check: such a file is only
    // written when it is committed.
    explicit StagedImageFile(std::string wanted, HeldContent content = HeldContent(),
                             Kind kind = Kind::UnnamedWhereSupported);
    // A file not committed is closed and deleted.
    ~StagedImageFile();
    StagedImageFile(const StagedImageFile&) = delete;
    StagedImageFile& operator=(const StagedImageFile&) = delete;

    // A path that opens the temporary file, also an unnamed one.
    const std::string& TemporaryPath() const noexcept { return m_temporaryPath; }
    bool IsUnnamed() const noexcept { return m_unnamed; }
    const std::string& Wanted() const noexcept { return m_wanted; }

    // Throws the error Commit would give now when the name the file would take is a folder's.
    static void ThrowIfNameIsAFolder(const std::string& wanted);

    // 0, or the errno of the failed write. Commit then throws it.
    int Write(std::string_view data);

    // Empties the file for the content to arrive again; 0 or the errno of the failure (or of an
    // earlier write), which Commit throws.
    int Restart();

    // Closes the file. It stays only when keep holds, the close succeeded, it has at least
    // minimumSize bytes and check, when given, passes the temporary file: it is then moved to the
    // first free name made from wanted, never over an existing file, and linked under saveMarker
    // (when given) just before. Gives what became of it: Saved and its name, TooSmall, what the
    // check found, Failed when keep does not hold, NotDownloaded when the process is ending.
    // Throws TransferError when the name cannot be taken (a folder has it, the folder refuses),
    // and when the disk refused a write (a full disk) or the close of a file to keep; the file is
    // deleted then.
    ImageSettlement Commit(bool keep, std::int32_t minimumSize, const FileCheck& check = {},
                           const std::string& saveMarker = {});

    // Closes and deletes the file.
    void Discard() noexcept;

    // Deletes the hidden temporary files of the folder that no running job holds: those of a
    // process that was killed or crashed.
    static void RemoveLeftOvers(const std::string& folder) noexcept;

    // The memory that held the content, for another file; after Commit or Discard.
    std::string TakeContentBuffer() { return m_content.TakeBuffer(); }

private:
    void CreateHidden();
    // Gives the finished file the first free name made from wanted; 0 or the errno of the move.
    int TakeName(std::string& committed, const std::string& saveMarker);

    std::string m_wanted;
    std::string m_temporaryPath;
    int m_fd = -1;
    bool m_unnamed = false;
    std::int64_t m_written = 0;
    int m_writeError = 0;
    HeldContent m_content;
};

} // namespace zelmora
