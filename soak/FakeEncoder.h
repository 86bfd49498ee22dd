#pragma once
// The video encoder of the soak: it writes a small stand-in video (a whole AVI file of one
// frame) where the encoder's last
// argument says, so that a cine run goes through all its steps without the cost of ffmpeg. On
// a full disk it fails as the encoder would.
#include "platform/ProgramRun.h"

#include <cstdint>
#include <vector>

namespace kelvo::soak {

const std::vector<std::uint8_t>& fakeVideoBytes();

class FakeEncoder final : public platform::ProgramRunner {
public:
    platform::ProgramExit shellOpenAndWait(const std::filesystem::path& file,
                                           const std::function<void()>& whileWaiting) override;
    platform::ProgramExit runAndWait(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     const std::optional<std::filesystem::path>& output,
                                     const std::function<void()>& whileWaiting) override;
};

} // namespace kelvo::soak
