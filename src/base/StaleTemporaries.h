#pragma once
// The temporaries of writeFileAtomically that a writer left when it was killed or lost its
// power between creating one and renaming it: hidden ".<name>.<pid>-<n>-<n>.part" files.
#include <filesystem>

namespace kelvo {

// Removes, from `folder` only (not its subfolders), every temporary of writeFileAtomically's
// naming whose writing process is no longer running. A temporary of a process that still runs
// (another run writing into the same folder) is left alone, and so is every other file. Never
// throws; returns how many it removed.
int sweepStaleTemporaries(const std::filesystem::path& folder);

} // namespace kelvo
