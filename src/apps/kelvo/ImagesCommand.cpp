// kelvo images -o DIR [--select LIST]: the image run of the transfer program, with the
// selection from the command line and Ctrl-C as "Break".
#include "CommandArgs.h"
#include "Commands.h"
#include "ImagesHost.h"
#include "InterruptBreak.h"
#include "ScannerAccess.h"
#include "SelectList.h"
#include "base/AtomicFile.h"
#include "platform/Paths.h"
#include "workflow/ImageWorkflow.h"

namespace kelvo::cli {
namespace {

// Everything the images command takes from its arguments, filled by parseImages before any scanner
// is opened.
struct ImagesRequest {
    std::filesystem::path folder;
    // nullopt stands for no --select, and ImagesHost then ticks every stored image. A set limits
    // the download to those numbers.
    std::optional<std::set<std::int64_t>> numbers;
    CodePage codePage = kDefaultCodePage;
};

ImagesRequest parseImages(const Options& options) {
    ImagesRequest request;
    // A separate flag is needed because `-o ""` sets an empty path. The check below rejects both a
    // missing and an empty folder.
    bool haveFolder = false;
    CommandArgs args(options.arguments);
    while (!args.done()) {
        const std::string& a = args.next();
        if (a == "-o" || a == "--output") {
            request.folder = platform::pathFromUtf8(args.value(a));
            haveFolder = true;
        } else if (a == "--select") request.numbers = parseSelectList(args.value(a));
        else if (a == "--code-page") request.codePage = parseCodePage(args.value(a));
        else if (isOption(a)) throw UsageError("images: unknown option " + a);
        else throw UsageError("images takes no argument \"" + a + "\" (the folder goes after -o)");
    }
    if (!haveFolder || request.folder.empty()) throw UsageError("images needs the folder to write into: -o DIR");
    return request;
}

// With Options::programFolder set, all three folders point there, so a test's RFID.ini is found in
// its own folder.
platform::AppFolders programFolders(const Options& options) {
    if (options.programFolder) return {*options.programFolder, *options.programFolder, *options.programFolder};
    return platform::AppFolders::forThisProcess();
}

std::string imagesWord(int n) { return n == 1 ? " image" : " images"; }

} // namespace

int runImages(const Options& options, std::ostream& out, std::ostream& err) {
    const ImagesRequest request = parseImages(options); // a bad list fails before the scanner is touched
    ScannerAccess access(options);
    std::string error;
    if (!platform::ensureFolder(request.folder, &error)) {
        err << "kelvo: cannot create the folder \"" << pathToUtf8(request.folder) << "\": " << error << '\n';
        return kExitFailed;
    }

    // The interrupted check lets select() give up before the selection when a Ctrl-C came earlier,
    // for example during --wait.
    ImagesHost host(err, access.clock(), options.terminal, request.numbers,
                    [] { return InterruptBreak::interrupts() > 0; });
    ImageDownloadSettings settings;
    settings.programFolders = programFolders(options);
    settings.codePage = request.codePage;
    // Static: a Ctrl-C that comes late may still reach it.
    static RunningTransfer running;
    ImageRun run;
    try {
        // The handlers are installed only for the run. Once the try block ends, Ctrl-C no longer
        // breaks anything, and the summary below is printed under the previous handlers.
        const InterruptBreak interrupt(running);
        run = GetImages(access.device(), request.folder, host, running, settings);
    } catch (...) {
        host.finish();
        throw;
    }
    host.finish();

    if (run.end == ImageRun::End::CheckFailed) return kExitFailed; // its message is shown
    // These ends come before any image was fetched, so nothing is summarised; the exit status is
    // 130, or 143 after SIGTERM.
    if (run.end == ImageRun::End::Cancelled || run.end == ImageRun::End::Stopped) {
        err << "Interrupted before any image was downloaded; the transmission was ended.\n";
        return InterruptBreak::exitStatus();
    }
    const std::string where = "\"" + pathToUtf8(request.folder) + "\"";
    if (run.entries == 0) {
        out << "The scanner holds no image in use: nothing written to " << where << '\n';
        return kExitOk;
    }
    if (!host.failures().empty()) {
        err << "Not written:";
        for (std::size_t i = 0; i < host.failures().size(); ++i) err << (i ? ", " : " ") << host.failures()[i];
        err << '\n';
    }
    if (run.end == ImageRun::End::Broken)
        err << "Interrupted: " << run.saved << " of " << host.tickedCount() << imagesWord(host.tickedCount())
            << " written; the transmission was ended.\n";
    // For example, 3 saved of 5 ticked prints "Wrote 3 of 5 images"; with all 5 saved it prints
    // "Wrote 5 images".
    if (run.saved == host.tickedCount())
        out << "Wrote " << run.saved << imagesWord(run.saved) << " to " << where << '\n';
    else
        out << "Wrote " << run.saved << " of " << host.tickedCount() << imagesWord(host.tickedCount()) << " to "
            << where << '\n';
    if (run.end == ImageRun::End::Broken) return InterruptBreak::exitStatus();
    // An interrupted run already returned above, so here only failed images decide between 0 and
    // 1.
    return host.failures().empty() ? kExitOk : kExitFailed;
}

} // namespace kelvo::cli
