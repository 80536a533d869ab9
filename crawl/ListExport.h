// The two list files a user can export after a job.
#pragma once

namespace zelmora {} // namespace zelmora
