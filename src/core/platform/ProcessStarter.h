#pragma once
// Starting the external programs that the system never waits for (the upload tool, and later
// the encoder). Behind an interface so that tests can see what would be started without
// starting anything.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelvo::platform {

class ProcessStarter {
public:
    virtual ~ProcessStarter() = default;

    // Windows: asks the shell to "open" the file (ShellExecuteW, verb "open", no parameters, no
    // working folder, window shown normally). True when the shell took the request.
    virtual bool shellOpen(const std::filesystem::path& file) = 0;

    // Starts `program` directly with `arguments` as separate argv entries (argv[0] is the
    // program's path): no shell ever interprets a value. Detached from this program's standard
    // streams and open files (PosixSpawn.h; Windows: nothing inherited, a console of its own), so
    // that a caller reading this program's output to its end is not kept waiting by it. Not
    // waited for; the started process is not left behind as a zombie, and costs no thread. True
    // when the program was started.
    virtual bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};

// The system's own: ShellExecuteW on Windows (startDetached through CreateProcessW there, its
// handles closed at once); posix_spawn elsewhere (shellOpen through xdg-open on Linux, open on
// macOS, found on PATH), the ended programs reaped with waitpid(WNOHANG) at each later start and
// at each starter's end.
std::unique_ptr<ProcessStarter> systemProcessStarter();

} // namespace kelvo::platform
