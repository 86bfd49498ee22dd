/*
 * Writes the installer's three files for the chosen style into the current folder, and turns each
 * button into a way to run one of them with raised rights. installerFiles picks the batch files or
 * the udev scripts, and FormShow writes them in that order. fileOf looks the button up in the
 * button table, and runAsRequest, scriptPath and elevatedCommand all name that file. On Windows
 * the result is a run-as request; on POSIX it is a pkexec command that hands the script to the
 * shell.
 */
#include "installer/DriverInstallerLogic.h"

#include "base/AtomicFile.h"

#include <cstdint>
#include <span>
#include <system_error>

namespace kelvo::installer {
namespace {

// A value that is not in the table falls back to the first row, Install.
const ButtonInfo& infoOf(InstallerButton button) {
    for (const auto& info : kInstallerButtons)
        if (info.button == button) return info;
    return kInstallerButtons[0];
}

} // namespace

std::array<InstalledFile, 3> installerFiles(InstallerStyle style, std::string_view executableFolder,
                                            const AnsiText& ansi) {
    // Only the batch files use the executable folder, and they are encoded through ansi; the
    // scripts depend on neither.
    if (style == InstallerStyle::WindowsBatch)
        return {{{kInstallBatch, batchBytes(installLines(executableFolder), ansi)},
                 {kUninstallBatch, batchBytes(uninstallLines(executableFolder), ansi)},
                 {kTestSigningBatch, batchBytes(testSigningLines(executableFolder), ansi)}}};
    return {{{kInstallScript, installScript()}, {kUninstallScript, uninstallScript()}, {kReloadScript, reloadScript()}}};
}

void DriverInstallerLogic::FormShow() {
    for (const auto& file : installerFiles(setup_.style, setup_.executableFolder, setup_.ansi)) {
        const auto target = setup_.currentFolder / file.name;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.bytes.data());
        writeFileAtomically(target, std::span<const std::uint8_t>(bytes, file.bytes.size()));
        if (setup_.style == InstallerStyle::PosixScript) {
            // The execute bits are added to the existing ones. A failure is kept in ec and
            // ignored, so it neither throws nor stops the remaining files.
            std::error_code ec; // runnable by hand too; pkexec goes through the shell anyway
            std::filesystem::permissions(target,
                                         std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add, ec);
        }
    }
}

const char* DriverInstallerLogic::fileOf(InstallerButton button) const {
    const ButtonInfo& info = infoOf(button);
    // Enable maps to the test-signing batch file on Windows but to the reload script on POSIX.
    return setup_.style == InstallerStyle::WindowsBatch ? info.batchFile : info.script;
}

RunAsRequest DriverInstallerLogic::runAsRequest(InstallerButton button) const {
    return installer::runAsRequest(fileOf(button));
}

std::filesystem::path DriverInstallerLogic::scriptPath(InstallerButton button) const {
    // absolute resolves a relative current folder against the process's working directory at the
    // time of this call.
    return std::filesystem::absolute(setup_.currentFolder / fileOf(button));
}

ElevatedCommand DriverInstallerLogic::elevatedCommand(InstallerButton button) const {
    // pkexec wants an absolute program; the script goes to the shell as its one argument.
    return {setup_.pkexec, {pathToUtf8(setup_.shell), pathToUtf8(scriptPath(button))}};
}

std::optional<std::string> DriverInstallerLogic::startElevated(InstallerButton button) {
    const ElevatedCommand command = elevatedCommand(button);
    // The last argument is the script path; it names the target in both failure texts.
    const std::string& what = command.arguments.back();
    if (!setup_.starter) return "Cannot start " + what + ": nothing to start it with";
    if (!setup_.starter->startDetached(command.program, command.arguments))
        return "Cannot start " + what + " with root rights: " + pathToUtf8(setup_.pkexec) + " could not be started";
    // Nothing here only means that the start was accepted. The script is not waited for, so its
    // own outcome is unknown.
    return std::nullopt;
}

} // namespace kelvo::installer
