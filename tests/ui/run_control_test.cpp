// The run control: buttons in each state, the folder dialog, the run, "Break", Esc and closing
// during a run, and the folder opened afterwards.
#include "SimulatedLink.h"
#include "UiFakes.h"
#include "ui/MainWindowLogic.h"
#include "workflow/ImageWorkflow.h"
#include "workflow/Messages.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvo::test {
namespace {

using ui::ButtonStates;
// Idle means the first two buttons are on and the third is off; a run reverses all three.
constexpr ButtonStates kIdle{true, true, false};
constexpr ButtonStates kRunning{false, false, true};

// The backend is plugged before the window is built, and FormShow runs once. The card parameter
// lets derived fixtures supply an altered card. No placement file is set here.
struct RunControlTest : ::testing::Test {
    explicit RunControlTest(sim::Card card = smallCard()) : link(std::move(card)) {
        backend.plugged = true;
        ui::MainWindowSetup s;
        s.backend = &backend;
        s.clock = &link.clock;
        s.shell = &shell;
        s.runner = &runner;
        s.starter = &starter;
        s.executableFileName = "kelvo";
        window = std::make_unique<ui::MainWindowLogic>(s);
        window->FormShow();
    }

    SimulatedLink link;
    // Members initialize in declaration order, so link must stay declared before backend, which
    // takes its scanner and clock.
    PluggableBackend backend{link.scanner, link.clock};
    RecordingShell shell;
    RecordingRunner runner;
    RecordingStarter starter;
    std::unique_ptr<ui::MainWindowLogic> window;
};

TEST_F(RunControlTest, TagTwoRunsCinesAnyOtherImagesWithButtonsSwitchedForTheRun) {
    struct Case {
        int tag;
        ui::RunKind kind;
    };
    // Tag 2 asks for cines; 1, 0 and 7 all ask for images.
    for (const Case c : {Case{2, ui::RunKind::Cines}, Case{1, ui::RunKind::Images}, Case{0, ui::RunKind::Images},
                         Case{7, ui::RunKind::Images}}) {
        const std::size_t opensBefore = starter.opened.size();
        ButtonStates duringDialog;
        // Captures the buttons while the folder dialog is open. They have already switched to the
        // running state at that point.
        shell.duringFolderDialog = [&] { duringDialog = window->buttons(); };
        // A distinct folder for each tag lets each pass check that its own folder was opened.
        shell.folder = "/target/" + std::to_string(c.tag);
        window->sButtonImagesClick(c.tag);
        EXPECT_EQ(duringDialog, kRunning);
        ASSERT_FALSE(runner.requests.empty());
        const ui::RunRequest& request = runner.requests.back();
        EXPECT_EQ(request.kind, c.kind) << "tag " << c.tag;
        EXPECT_EQ(request.folder, *shell.folder);
        EXPECT_EQ(request.device, window->usb_device());
        EXPECT_EQ(request.v_usb, &window->v_usb());
        EXPECT_TRUE(window->runInProgress());
        EXPECT_EQ(window->buttons(), kRunning);
        EXPECT_EQ(starter.opened.size(), opensBefore); // not before the run is over

        // A second click cannot start a second run.
        const std::size_t requestsBefore = runner.requests.size();
        // While a run is in progress, a further click adds no request.
        window->sButtonImagesClick(1);
        EXPECT_EQ(runner.requests.size(), requestsBefore);

        // A returned run restores the idle buttons and opens the chosen folder once.
        window->runFinished(ui::RunEnd::Returned);
        EXPECT_FALSE(window->runInProgress());
        EXPECT_EQ(window->buttons(), kIdle);
        ASSERT_EQ(starter.opened.size(), opensBefore + 1);
        EXPECT_EQ(starter.opened.back(), *shell.folder);
    }
    // Four passes give four requests and four opened folders.
    EXPECT_EQ(runner.requests.size(), 4u);
    EXPECT_EQ(starter.opened.size(), 4u);
}

TEST_F(RunControlTest, CancelledFolderDialogStartsNothingAndOpensNothing) {
    // An empty folder makes the dialog count as cancelled.
    shell.folder.reset();
    window->sButtonImagesClick(1);
    EXPECT_EQ(shell.folderDialogs, 1);
    EXPECT_TRUE(runner.requests.empty());
    EXPECT_TRUE(starter.opened.empty());
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_FALSE(window->runInProgress());
}

TEST_F(RunControlTest, ARefusedFolderOpenIsIgnored) {
    // The folder open is still attempted once, but its refusal is reported nowhere.
    starter.answer = false;
    window->sButtonImagesClick(1);
    window->runFinished(ui::RunEnd::Returned);
    EXPECT_EQ(starter.opened.size(), 1u);
    EXPECT_EQ(window->buttons(), kIdle);
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(RunControlTest, AnUncaughtWorkflowErrorIsReportedOpensNoFolderAndRestoresTheButtons) {
    window->sButtonImagesClick(1);
    // A raised end shows its text as an error, opens no folder and restores the buttons.
    window->runFinished(ui::RunEnd::Raised, "cannot create /target/1.bmp");
    EXPECT_EQ(shell.errors, std::vector<std::string>{"cannot create /target/1.bmp"});
    EXPECT_TRUE(starter.opened.empty());
    EXPECT_EQ(window->buttons(), kIdle);
}

// The worker's side of a run: a transfer object attached for the run, as the workflows do.
struct AttachedTransfer {
    // transfer is declared first, so it is built before scope attaches it to v_usb. It is also
    // destroyed after scope, so the transfer is detached before it goes away.
    AttachedTransfer(TUSB_Device& device, RunningTransfer& v_usb) : transfer(device), scope(v_usb, transfer) {}
    TQX27R_Transmisja transfer;
    RunningTransfer::Scope scope;
};

TEST_F(RunControlTest, BreakAndEscReachTheRunningTransferObjectOnly) {
    std::unique_ptr<AttachedTransfer> worker;
    // The runner calls onStart within the click itself, so worker exists when the click returns.
    runner.onStart = [&](const ui::RunRequest& r) { worker = std::make_unique<AttachedTransfer>(*r.device, *r.v_usb); };
    window->sButtonImagesClick(1);
    ASSERT_TRUE(worker);

    EXPECT_FALSE(worker->transfer.a_break);
    window->sButtonBreakClick();
    EXPECT_TRUE(worker->transfer.a_break);
    EXPECT_EQ(window->statusText(), messages::kStopping); // at once, before the run has ended

    // Cleared so the next check shows that Esc, key 27, set the flag again.
    worker->transfer.a_break = false;
    EXPECT_TRUE(window->FormKeyDown(27));
    EXPECT_TRUE(worker->transfer.a_break);
    EXPECT_EQ(shell.closeRequests, 0); // Esc during a run does not close

    worker.reset(); // the workflow freed its transfer object
    window->runFinished(ui::RunEnd::Returned);
    EXPECT_EQ(window->buttons(), kIdle);
    // Sets a known status so the next check can show that Break left it unchanged.
    window->UpdateSTR(messages::kFinish);
    window->sButtonBreakClick(); // nothing left to touch
    EXPECT_EQ(window->statusText(), messages::kFinish);
    EXPECT_TRUE(window->FormKeyDown(27));
    EXPECT_EQ(shell.closeRequests, 1);
}

// A close during a run answers AfterRun and raises the break flag. The close request waits until
// runFinished has opened the folder, /target here. FormDestroy then lets the device go.
TEST_F(RunControlTest, CloseDuringARunBreaksItAndClosesOnceTheFolderIsOpened) {
    std::unique_ptr<AttachedTransfer> worker;
    runner.onStart = [&](const ui::RunRequest& r) { worker = std::make_unique<AttachedTransfer>(*r.device, *r.v_usb); };
    window->sButtonImagesClick(2);
    EXPECT_EQ(window->FormCloseQuery(), ui::CloseAnswer::AfterRun);
    EXPECT_TRUE(worker->transfer.a_break);
    EXPECT_EQ(shell.closeRequests, 0);

    worker.reset();
    window->runFinished(ui::RunEnd::Returned);
    EXPECT_EQ(starter.opened, std::vector<std::filesystem::path>{"/target"});
    EXPECT_EQ(shell.closeRequests, 1);
    EXPECT_EQ(window->FormCloseQuery(), ui::CloseAnswer::Now);
    window->FormDestroy();
    EXPECT_EQ(window->usb_device(), nullptr);
}

// During a run, a tick only stops the timer: it makes no new init attempt and leaves the running
// buttons.
TEST_F(RunControlTest, ATimerTickDuringARunOnlyStopsTheTimer) {
    window->sButtonImagesClick(1);
    const int attempts = backend.initCalls;
    window->Timer1Timer();
    EXPECT_FALSE(window->timerEnabled());
    EXPECT_EQ(backend.initCalls, attempts);
    EXPECT_EQ(window->buttons(), kRunning);
}

// The image workflow for real, on a worker thread, its texts handed to the window's thread.
class ThreadedImagesHost final : public ImageWorkflowHost {
public:
    // The vectors are unguarded. They are filled on the worker thread and read only after join.
    void status(const std::string& p_str) override { texts.push_back(p_str); }
    void message(const std::string& text) override { messagesShown.push_back(text); }
    // Ticks every entry, so no dialog is needed.
    std::optional<std::vector<bool>> select(std::span<const std::unique_ptr<TImageData>> entries) override {
        return std::vector<bool>(entries.size(), true);
    }
    void processMessages() override {}
    std::vector<std::string> texts;
    std::vector<std::string> messagesShown;
};

struct WrongMagicTest : RunControlTest {
    static sim::Card card() {
        sim::Card c = smallCard();
        // The test expects the run's check to reject this magic number.
        c.identity.magic_number = 7180;
        return c;
    }
    WrongMagicTest() : RunControlTest(card()) {}
};

TEST_F(WrongMagicTest, AFailedCheckStillOpensTheFolder) {
    // A folder that exists: a run refuses one it cannot write into before it asks the scanner.
    const auto target = std::filesystem::temp_directory_path() / "kelvo-ui-wrong-magic";
    // Removed and re-created so the folder exists and is empty.
    std::filesystem::remove_all(target);
    std::filesystem::create_directories(target);
    shell.folder = target;
    ThreadedImagesHost host;
    std::thread worker;
    runner.onStart = [&](const ui::RunRequest& r) {
        // The request is copied into the thread, while host is captured by reference. host must
        // therefore outlive the join.
        worker = std::thread([&host, r] { (void)GetImages(*r.device, r.folder, host, *r.v_usb); });
    };
    window->sButtonImagesClick(1);
    ASSERT_TRUE(worker.joinable());
    worker.join(); // the window's thread learns of the end and hands it over
    // Replayed in order; the last text sets the status that is checked below.
    for (const auto& text : host.texts) window->UpdateSTR(text);
    window->runFinished(ui::RunEnd::Returned);

    EXPECT_EQ(host.messagesShown, std::vector<std::string>{messages::kTryAgain});
    EXPECT_EQ(window->statusText(), "Finish!");
    EXPECT_EQ(starter.opened, std::vector<std::filesystem::path>{target});
    EXPECT_EQ(window->buttons(), kIdle);
    // The scanner still receives one end command, and the run's transfer is detached afterwards.
    EXPECT_EQ(link.scanner.endCommands(), 1u);
    EXPECT_FALSE(window->v_usb().running());
    std::filesystem::remove_all(target);
}

} // namespace
} // namespace kelvo::test
