/*
 * Builds the errors for an image file from its quoted path and the strerror text of the errno
 * value passed in.
 */
#include "FileErrors.h"

#include <cstring>

namespace zelmora {

TransferError CannotCreateFile(const std::string& path, int error)
{
    return TransferError("Cannot create file \"" + path + "\". " + std::strerror(error));
}

TransferError CannotWriteFile(const std::string& path, int error)
{
    return TransferError("Cannot write file \"" + path + "\". " + std::strerror(error));
}

} // namespace zelmora
