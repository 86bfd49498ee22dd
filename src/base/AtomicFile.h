#pragma once
// Writing a file so that it is either replaced whole or left as it was.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvo {

class Clock;

// Writes `bytes` to `target`, replacing a file of that name. The bytes go to a temporary file in
// the target's own folder (".<name>.<pid>-<serial>-<random>.part"), which is written completely, flushed
// to the device, closed, and only then renamed over the target (POSIX rename; on Windows
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Every step is checked. On
// any failure (folder missing, no permission, disk full, target locked or a folder...) the
// temporary file is removed, the old target is untouched, and std::runtime_error is thrown whose
// text names the target and the reason. A crash or a pulled cable in the middle leaves at most a
// stray ".part" file, never a truncated target.
//
// On POSIX a replaced target's permission bits carry over to the new file; a new file gets
// 0666 less the umask, as an ordinary create would.
//
// On Windows the replace is refused while another program holds the old file open without
// letting it be deleted, as antivirus scanners, thumbnail makers and picture viewers do for a
// moment after a file changed: it is tried again, for up to kReplaceRetryLimit, with its pauses
// through `clock` (a RealClock when none is given; tests pass a virtual one).
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
void writeFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, Clock& clock);

inline constexpr std::chrono::milliseconds kReplaceRetryLimit{2000};

// The last step of writeFileAtomically on its own, for a whole file that another program wrote
// under a temporary name in the target's folder (the video encoder): `source` is renamed over
// `target`, with the same retry. On failure std::runtime_error names the target and says why in
// plain words; `source` is then left for the caller to remove.
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target);
void replaceFile(const std::filesystem::path& source, const std::filesystem::path& target, Clock& clock);

// A temporary name for `target` in its folder that no other writer (thread or process) picks at
// the same time: ".<name>.<pid>-<serial>-<random>.part", followed by `extension` (".avi") when one
// is given, for a writer that tells the file's kind from its name.
std::filesystem::path atomicTemporaryName(const std::filesystem::path& target, std::string_view extension = {});

// The id of the process that wrote a temporary of atomicTemporaryName's naming (with or without
// an extension), from the file name alone; nothing for a name of any other kind. What a killed
// writer left is swept by this.
std::optional<unsigned long> atomicTemporaryWriter(const std::string& fileName);
// This process's id, as the temporaries' names carry it.
unsigned long currentProcessId();

// A path as UTF-8 text for messages (never throws for unrepresentable names on Windows).
std::string pathToUtf8(const std::filesystem::path& path);

} // namespace kelvo
