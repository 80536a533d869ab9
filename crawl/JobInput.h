// Rules a front end applies to the user's input when it starts a job.
#pragma once

namespace zelmora {} // namespace zelmora
