#pragma once
// Whether the file an encoder wrote is a whole video, from its container's structure alone: the
// RIFF "AVI " form, as long as it says it is, with its header list and a "movi" list that holds at
// least one frame. A killed encoder leaves its sizes unwritten (or the file cut), a full disk cuts
// it, a failing one may write a header and no frame: none of these passes. Cheap: it reads the
// chunk headers, not the frames, and needs no tool of the encoder's package.
#include <filesystem>
#include <string>

namespace kelvo {

// Empty when `file` is a whole AVI video; otherwise why not, in a few plain words.
std::string whyNotAWholeVideo(const std::filesystem::path& file);

} // namespace kelvo
