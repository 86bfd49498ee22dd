/*
 * Turns the end of a pkexec run into the text the installer shows, or nothing on success. The
 * cases are checked in a fixed order: success, pkexec never started, an end that could not be
 * seen, the two pkexec statuses, and last any other status, which is taken as the script's own.
 * Each text says what the button's script therefore did not do. Most also offer a by-hand command,
 * sh followed by the script path run through shellQuote.
 */
#include "installer/ElevatedRunReport.h"

#include "base/AtomicFile.h"
#include "items/UploadHook.h" // shellQuote

namespace kelvo::installer {
namespace {

// What the button's script does, as the end of "...: <the rule was not ...>".
const char* notDoneOf(InstallerButton button) {
    switch (button) {
    case InstallerButton::Install: return "the udev rule was not installed";
    case InstallerButton::Enable: return "the udev rules were not reloaded";
    case InstallerButton::Remove: return "the udev rule was not removed";
    }
    // Reached only for a value outside the three enumerators.
    return "the script did not run";
}

const char* captionOf(InstallerButton button) {
    for (const auto& info : kInstallerButtons)
        if (info.button == button) return info.caption;
    // A button missing from the table gets an empty caption, which shows as "" in the text.
    return "";
}

} // namespace

std::optional<std::string> elevatedRunReport(InstallerButton button, const platform::ProgramExit& exit,
                                             const std::filesystem::path& script,
                                             const std::filesystem::path& pkexec) {
    if (exit.succeeded()) return std::nullopt;
    const std::string notDone = notDoneOf(button);
    // The whole path is passed through shellQuote, so the line can be pasted into a terminal as it
    // is.
    const std::string byHand = "sh " + shellQuote(pathToUtf8(script));
    const std::string caption = captionOf(button);

    if (exit.end == platform::ProgramExit::End::NotStarted)
        return pathToUtf8(pkexec) + " could not be started: " + notDone +
               ".\nInstall the package \"pkexec\" and press \"" + caption +
               "\" again, or run in a terminal as root: " + byHand;
    if (exit.end == platform::ProgramExit::End::Unknown)
        return "The end of the script could not be seen: " + notDone + " for certain.\nPress \"" + caption +
               "\" again, or run in a terminal as root: " + byHand;
    // Statuses are read only after both End checks, so a run that never started or ended unseen
    // never reaches them. A script that itself exits with 126 or 127 gets these texts too, because
    // only the number is compared.
    if (exit.status == kPkexecDismissed)
        return "The administrator password was not given: " + notDone + ".\nPress \"" + caption +
               "\" again and enter the password when the system asks for it.";
    if (exit.status == kPkexecNotAuthorised)
        return "The system did not let this user act as administrator (not allowed, wrong password, or no "
               "password window could be shown): " +
               notDone + ".\nAsk the administrator of this computer, or run in a terminal as root: " + byHand;
    // The heading names only the file, while byHand carries the full path.
    return "The script " + pathToUtf8(script.filename()) + " stopped with status " + std::to_string(exit.status) +
           ": " + notDone + ".\nRun it in a terminal as root to see why: " + byHand;
}

} // namespace kelvo::installer
