// A run of another process holding its target folder: claims the folder given, then writes the
// file "held" beside the lock and waits (at most a minute) to be killed.
#include "platform/Paths.h"
#include "platform/RunFolderLock.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path folder = kelvo::platform::pathFromUtf8(argv[1]);
    const kelvo::platform::RunFolderLock lock(folder);
    if (!lock.claimed()) {
        std::cerr << kelvo::platform::runFolderRefusal(lock) << '\n';
        return 1;
    }
    std::ofstream(folder / "held") << "held\n";
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
