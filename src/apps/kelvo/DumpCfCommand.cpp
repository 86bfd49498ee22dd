/*
 * Copies the scanner's CF storage into one file. It opens the scanner and a transmission, and
 * writeCF fetches the chunks while err shows each chunk number as it goes. It names every chunk
 * the scanner did not deliver and then returns exit status 1.
 */
#include "Commands.h"
#include "ScannerAccess.h"
#include "base/AtomicFile.h"
#include "platform/Paths.h"

namespace kelvo::cli {

int runDumpCf(const Options& options, std::ostream& out, std::ostream& err) {
    if (options.arguments.size() != 1) throw UsageError("dump-cf needs the FILE to write");
    const std::filesystem::path file = platform::pathFromUtf8(options.arguments[0]);
    ScannerAccess access(options);
    Transmission tx(access.device());
    const auto failed = tx->writeCF(file, [&](int chunk) {
        err << "Reading CF chunk " << chunk + 1 << "/" << kCfChunks << " (8 MiB)\n" << std::flush;
    });
    if (!failed.empty()) {
        err << "The scanner did not deliver chunk";
        if (failed.size() > 1) err << 's';
        // writeCF gives chunk indices from 0, and the message counts from 1: failed indices {0, 4}
        // print as "chunks 1, 5".
        for (std::size_t i = 0; i < failed.size(); ++i) err << (i ? ", " : " ") << failed[i] + 1;
        err << " of " << kCfChunks << "; " << (failed.size() > 1 ? "they are" : "it is") << " left as zeros in \""
            << pathToUtf8(file) << "\".\n";
        return kExitFailed;
    }
    out << "Wrote 64 MiB of CF storage to \"" << pathToUtf8(file) << "\"\n";
    return kExitOk;
}

} // namespace kelvo::cli
