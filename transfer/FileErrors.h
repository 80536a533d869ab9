// The errors that end a job at an image file it cannot make or fill, a full disk among them: the
// file named, with the system's reason.
#pragma once

#include "HttpFetcher.h"

#include <string>

namespace zelmora {

TransferError CannotCreateFile(const std::string& path, int error);
TransferError CannotWriteFile(const std::string& path, int error);

} // namespace zelmora
