#include "FakeEncoder.h"

#include "base/AtomicFile.h"

#include <stdexcept>

namespace kelvo::soak {

// The smallest file the program takes for a whole video: the RIFF "AVI " form with an empty
// header list and a "movi" list of one frame chunk of two bytes.
const std::vector<std::uint8_t>& fakeVideoBytes() {
    static const std::vector<std::uint8_t> bytes{
        'R', 'I', 'F', 'F', 38, 0, 0, 0, 'A', 'V', 'I', ' ', // form: 4 + 12 + 22 bytes
        'L', 'I', 'S', 'T', 4,  0, 0, 0, 'h', 'd', 'r', 'l', // header list
        'L', 'I', 'S', 'T', 14, 0, 0, 0, 'm', 'o', 'v', 'i', // frames
        '0', '0', 'd', 'c', 2,  0, 0, 0, 's', 'k'};          // one frame
    return bytes;
}

platform::ProgramExit FakeEncoder::shellOpenAndWait(const std::filesystem::path&, const std::function<void()>&) {
    return {platform::ProgramExit::End::NotStarted, -1};
}

platform::ProgramExit FakeEncoder::runAndWait(const std::filesystem::path&, const std::vector<std::string>& arguments,
                                              const std::optional<std::filesystem::path>&,
                                              const std::function<void()>& whileWaiting) {
    if (whileWaiting) whileWaiting();
    if (arguments.empty()) return {platform::ProgramExit::End::Exited, 1};
    try {
        writeFileAtomically(std::filesystem::path(arguments.back()), fakeVideoBytes());
    } catch (const std::runtime_error&) {
        return {platform::ProgramExit::End::Exited, 1};
    }
    return {platform::ProgramExit::End::Exited, 0};
}

} // namespace kelvo::soak
