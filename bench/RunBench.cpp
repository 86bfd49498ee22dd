/*
 * Loads a card folder into an in-process simulated scanner and connects a device to it through a
 * tracing clock, so that protocol pauses land in the scanner's wire log. It then drives GetImages
 * or GetCines with a host that selects every entry and a runner that times each encoder call.
 * After the run, wall time, VmHWM, the wire log and the collected time points fill one RunFigures.
 * toText and fromText carry those figures between processes as lines of "key values".
 */
#include "RunBench.h"

#include "base/Clock.h"
#include "base/WireLog.h"
#include "device/UsbLibrary.h"
#include "device/sim/SimulatorBackend.h"
#include "platform/ProgramRun.h"
#include "simulator/Scanner.h"
#include "workflow/CineWorkflow.h"
#include "workflow/ImageWorkflow.h"

#include <chrono>
#include <fstream>
#include <sstream>

namespace kelvo::bench {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// Seconds between two steady-clock points, as a double.
double since(Steady::time_point from, Steady::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Reads the VmHWM line of /proc/self/status, whose figure is in kB. For example, "VmHWM:   204800
// kB" gives stod(" 204800 kB") = 204800, which is 200 MiB. Returns 0 when the file or the line is
// missing.
double peakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0; // kB
    return 0;
}

// The encoder as the system runs it, timed.
class TimedRunner final : public platform::ProgramRunner {
public:
    // The start is taken before the forwarded call, so the timing covers the whole wait, including
    // the whileWaiting callbacks.
    platform::ProgramExit shellOpenAndWait(const fs::path& file, const std::function<void()>& whileWaiting) override {
        const auto start = Steady::now();
        const auto exit = inner_->shellOpenAndWait(file, whileWaiting);
        note(start);
        return exit;
    }
    platform::ProgramExit runAndWait(const fs::path& program, const std::vector<std::string>& arguments,
                                     const std::optional<fs::path>& output,
                                     const std::function<void()>& whileWaiting) override {
        const auto start = Steady::now();
        const auto exit = inner_->runAndWait(program, arguments, output, whileWaiting);
        note(start);
        return exit;
    }

    // Grows in step with seconds, one pair per program run, in call order. runOnCard pairs
    // starts[i] with the i-th cine's first frame.
    std::vector<Steady::time_point> starts;
    std::vector<double> seconds;

private:
    void note(Steady::time_point start) {
        starts.push_back(start);
        seconds.push_back(since(start, Steady::now()));
    }
    // Every call is forwarded to the system's own runner, so the encoder runs exactly as outside
    // the benchmark.
    std::unique_ptr<platform::ProgramRunner> inner_ = platform::systemProgramRunner();
};

// Ticks every row, as the selection dialog starts; notes when each cine's frames begin and the
// memory after the first item.
class BenchHost final : public CineWorkflowHost {
public:
    explicit BenchHost(RunFigures& figures) : figures_(figures) {}

    // Only a status beginning with "Frame: 0/" records a time point, one per cine, in the order
    // the cines are exported.
    void status(const std::string& p_str) override {
        if (p_str.rfind("Frame: 0/", 0) == 0) frameStarts.push_back(Steady::now());
    }
    void message(const std::string& text) override { figures_.messages.push_back(text); }
    // Every entry is chosen, so the run fetches the whole catalogue.
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
    void imageDone(std::int32_t, const TImageData&, const ImageDownload& result) override {
        done(result.saved());
    }
    void cineDone(std::int32_t, const TImageData&, const CineItem& item) override { done(item.made()); }

    std::vector<Steady::time_point> frameStarts;

private:
    // ticked counts every finished item and written counts the successful ones. The memory figure
    // is taken exactly once, when ticked first reaches 1.
    void done(bool written) {
        ++figures_.ticked;
        if (written) ++figures_.written;
        if (figures_.ticked == 1) figures_.firstItemMiB = peakMiB();
    }
    RunFigures& figures_;
};

// Pauses, the bytes the replies delivered, and each cine's time on the wire (its reply's bytes
// at the link rate), from the scanner's wire log.
void readWireLog(const std::vector<WireEvent>& events, RunFigures& f) {
    // Holds the kind of the previous endpoint 86 event only, because other events skip the
    // assignment below.
    std::string previous;
    for (const WireEvent& e : events) {
        // A pause event's length is read from its bytes field as milliseconds.
        if (e.kind == "pause") f.pauseSeconds += static_cast<double>(e.bytes) / 1000.0;
        if (e.endpoint != "86") continue;
        // Reply bytes count completions, failures, and a cancel that directly follows a timeout.
        if (e.kind == "complete" || e.kind == "fail" || (e.kind == "cancel" && previous == "timeout"))
            f.replyBytes += static_cast<double>(e.bytes);
        // A completion of at least 1 MiB (1048576 bytes) is taken as one cine's reply. Its wire
        // time is bytes over link rate, e.g. 32e6 bytes at 32e6 B/s is 1 s.
        if (e.kind == "complete" && e.bytes >= std::size_t{1} << 20)
            f.wireSeconds.push_back(static_cast<double>(e.bytes) / f.linkBytesPerSecond);
        previous = e.kind;
    }
}

} // namespace

RunFigures runOnCard(RunKind kind, const fs::path& cardFolder, const fs::path& target) {
    RunFigures figures;
    RealClock clock;
    sim::Card card = sim::loadCardFolder(cardFolder);
    // The link rate is read here because the card is moved into the scanner on the next line.
    figures.linkBytesPerSecond = card.faults.bytesPerSecond;
    sim::Scanner scanner(std::move(card), clock);
    // The protocol's pauses are written into the scanner's wire log beside the traffic.
    TracingClock pacing(clock, scanner.log());
    TUSB_Device device(pacing);
    // The port uses the plain clock. Only the device's waits pass through the tracing clock.
    device.aHandle = std::make_unique<SimulatorPort>(scanner, clock);

    const fs::path program = target / "program";
    const fs::path folder = target / "out";
    fs::create_directories(program);
    fs::create_directories(folder);
    // The program, data and settings folders all point at the one program folder under target.
    const platform::AppFolders folders{program, program, program};
    BenchHost host(figures);
    RunningTransfer running;
    TimedRunner encoder;

    const auto start = Steady::now();
    // An exception becomes a message, so a failed run still reports its time, memory and wire
    // figures.
    try {
        if (kind == RunKind::Images) {
            ImageDownloadSettings settings;
            settings.programFolders = folders;
            (void)GetImages(device, folder, host, running, settings);
        } else {
            CineExportSettings settings;
            settings.encoder.programFolders = folders;
            settings.encoder.runner = &encoder;
            (void)GetCines(device, folder, host, running, settings);
        }
    } catch (const std::exception& e) {
        figures.messages.push_back(std::string("error: ") + e.what());
    }
    figures.seconds = since(start, Steady::now());
    figures.peakMiB = peakMiB();
    readWireLog(scanner.log().events(), figures);
    figures.encodeSeconds = encoder.seconds;
    // Pairs the i-th frame start with the i-th encoder start and stops at the shorter list. Each
    // entry is the time from the first frame status to the encoder's launch.
    for (std::size_t i = 0; i < host.frameStarts.size() && i < encoder.starts.size(); ++i)
        figures.exportSeconds.push_back(since(host.frameStarts[i], encoder.starts[i]));
    return figures;
}

namespace {

// Writes the key and then space-separated values on one line. An empty list gives just the key.
void putList(std::ostream& out, const char* key, const std::vector<double>& values) {
    out << key;
    for (double v : values) out << ' ' << v;
    out << '\n';
}

// Reads doubles until the first failure, which is normally the end of the line.
std::vector<double> getList(std::istream& in) {
    std::vector<double> values;
    double v = 0;
    while (in >> v) values.push_back(v);
    return values;
}

} // namespace

std::string toText(const RunFigures& f) {
    std::ostringstream out;
    // Seventeen significant digits let each double read back exactly in fromText.
    out.precision(17);
    out << "seconds " << f.seconds << "\npauses " << f.pauseSeconds << "\nreplyBytes " << f.replyBytes << "\nrate "
        << f.linkBytesPerSecond << "\nticked " << f.ticked << "\nwritten " << f.written << "\npeak " << f.peakMiB
        << "\nfirst " << f.firstItemMiB << '\n';
    putList(out, "wire", f.wireSeconds);
    putList(out, "export", f.exportSeconds);
    putList(out, "encode", f.encodeSeconds);
    // Newlines and carriage returns become spaces, because fromText reads one field per line.
    for (const auto& m : f.messages) {
        std::string flat = m;
        for (char& c : flat)
            if (c == '\n' || c == '\r') c = ' ';
        out << "message " << flat << '\n';
    }
    return out.str();
}

// Unknown keys are ignored and missing keys keep their defaults, so empty text gives default
// figures.
RunFigures fromText(const std::string& text) {
    RunFigures f;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        // A message is everything after the 8 characters of "message ", so the spaces inside it
        // are kept.
        if (key == "seconds") in >> f.seconds;
        else if (key == "pauses") in >> f.pauseSeconds;
        else if (key == "replyBytes") in >> f.replyBytes;
        else if (key == "rate") in >> f.linkBytesPerSecond;
        else if (key == "ticked") in >> f.ticked;
        else if (key == "written") in >> f.written;
        else if (key == "peak") in >> f.peakMiB;
        else if (key == "first") in >> f.firstItemMiB;
        else if (key == "wire") f.wireSeconds = getList(in);
        else if (key == "export") f.exportSeconds = getList(in);
        else if (key == "encode") f.encodeSeconds = getList(in);
        else if (key == "message") f.messages.push_back(line.size() > 8 ? line.substr(8) : "");
    }
    return f;
}

} // namespace kelvo::bench
