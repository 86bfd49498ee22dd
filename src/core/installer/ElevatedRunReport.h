#pragma once
// What the Linux installer tells the user after pkexec ran one of its scripts. pkexec ends with
// the script's own status when it ran it, 126 when the user dismissed the password window, and
// 127 when the user may not act as administrator or could not be authenticated.
#include "installer/DriverInstallerLogic.h"
#include "platform/ProgramRun.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvo::installer {

inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorised = 127;

// Nothing when the script ran to its end (status 0); otherwise the text to show: what happened,
// what was therefore not done, and what to do. `script` is the absolute path that was run,
// `pkexec` the program that was (or should have been) started.
std::optional<std::string> elevatedRunReport(InstallerButton button, const platform::ProgramExit& exit,
                                             const std::filesystem::path& script,
                                             const std::filesystem::path& pkexec);

} // namespace kelvo::installer
