#include "FakeEncoder.h"

#include "base/AtomicFile.h"

#include <stdexcept>

namespace kelvo::soak {

const std::vector<std::uint8_t>& fakeVideoBytes() {
    static const std::vector<std::uint8_t> bytes{'R', 'I', 'F', 'F', 's', 'o', 'a', 'k'};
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
