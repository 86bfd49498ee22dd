// Synchronisation at wire level: the drain patterns for a scanner that answers at once, one that
// never answers, and a link that fails.
#include "SimulatedLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Hex text of the two drain commands. The tests compare wire lines, so kDrainOne and kDrainTwo
// must match, byte for byte, what synchronizuj sends.
const char* const kDrainOne = "FE01380139183A01";
const char* const kDrainTwo = "FE01380139183A02";

// Expected wire lines for a drain that gets an answer: the read is armed before the command goes
// out, so the command's lines from commandLines sit between the arm and its completion.
std::vector<std::string> drainAnswered(const char* hex) {
    std::vector<std::string> lines{"arm 86 512"};
    for (const auto& l : commandLines(hex)) lines.push_back(l);
    lines.push_back("complete 86 512");
    return lines;
}

// Same frame for a drain the scanner ignores: after the timeout the armed read is cancelled, and
// that cancel line carries 0 rather than 512.
std::vector<std::string> drainUnanswered(const char* hex) {
    std::vector<std::string> lines{"arm 86 512"};
    for (const auto& l : commandLines(hex)) lines.push_back(l);
    lines.push_back("timeout 86 512");
    lines.push_back("cancel 86 0");
    return lines;
}

// Appends in place, so expectations are built in the same order the events are logged.
void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Fixture that switches USB transmission on in its constructor, so each test starts from a link
// ready for synchronizuj. The base class is constructed first, so device already exists when tx is
// bound to it.
struct SwitchedOn : SimulatedLink {
    SwitchedOn() : tx(device) { tx.WlaczTransmisjeUSB(); }
    TQX27R_Transmisja tx;
};

// A drain answered at once is followed by a single 500 ms pause, then synchronizuj returns true.
TEST(Synchronisation, AnsweredAtOnce) {
    SwitchedOn link;
    const auto from = link.mark();
    EXPECT_TRUE(link.tx.synchronizuj());
    auto expected = drainAnswered(kDrainOne);
    expected.push_back("pause -- 500");
    EXPECT_THAT(link.wire(from), ElementsAreArray(expected));
}

// Two ignored kDrainOne drains open the pattern. Only after them come a pause and kDrainTwo, which
// is answered.
TEST(Synchronisation, AnsweredAfterTwoDrainsGoUnanswered) {
    SwitchedOn link;
    link.setFaults([](auto& f) { f.drainsIgnored = 2; });
    const auto from = link.mark();
    EXPECT_TRUE(link.tx.synchronizuj());
    std::vector<std::string> expected;
    append(expected, drainUnanswered(kDrainOne));
    append(expected, drainUnanswered(kDrainOne));
    expected.push_back("pause -- 500");
    append(expected, drainAnswered(kDrainTwo));
    expected.push_back("pause -- 500");
    append(expected, drainAnswered(kDrainOne)); // the second sector asked for by the two-sector drain
    expected.push_back("pause -- 500");
    EXPECT_THAT(link.wire(from), ElementsAreArray(expected));
}

// When drains are never answered, the pattern is two kDrainOne drains, then kMaxSyncRounds rounds
// of pause, kDrainTwo, pause, kDrainOne, then a closing pause. With a bound of 3, for example, the
// wire holds 2 + 2×3 = 8 unanswered drains.
TEST(Synchronisation, NeverAnsweredRepeatsItsPatternUpToItsBound) {
    SwitchedOn link;
    link.setFaults([](auto& f) { f.drainsIgnored = 1000000; });
    const auto from = link.mark();
    const Millis start = link.clock.now();
    EXPECT_FALSE(link.tx.synchronizuj());

    std::vector<std::string> expected;
    append(expected, drainUnanswered(kDrainOne));
    append(expected, drainUnanswered(kDrainOne));
    for (int round = 0; round < TQX27R_Transmisja::kMaxSyncRounds; ++round) {
        expected.push_back("pause -- 500");
        append(expected, drainUnanswered(kDrainTwo));
        expected.push_back("pause -- 500");
        append(expected, drainUnanswered(kDrainOne));
    }
    expected.push_back("pause -- 500");
    EXPECT_THAT(link.wire(from), ElementsAreArray(expected));

    // Each unanswered drain waits its 100 ms.
    const auto events = link.scanner.log().events();
    // For each timeout, the loop walks back to the nearest earlier arm event, so it relies on
    // every timeout having an arm before it in the log.
    for (std::size_t i = from; i < events.size(); ++i) {
        if (events[i].kind != "timeout") continue;
        std::size_t arm = i;
        while (events[arm].kind != "arm") --arm;
        EXPECT_EQ(events[i].ms - events[arm].ms, 110) << "drain at " << events[arm].ms; // 10 ms of it sending
    }
    // The whole failing synchronisation must take under 30 s of simulated clock time.
    EXPECT_LT(link.clock.now() - start, Millis{30000});
}

// With a_break set before the call, synchronisation stops after the first two drains and the first
// pause. The "pause-cut -- 0" line shows the next pause ends at once.
TEST(Synchronisation, BreakEndsANeverAnsweredSynchronisation) {
    SwitchedOn link;
    link.setFaults([](auto& f) { f.drainsIgnored = 1000000; });
    link.tx.a_break = true;
    const auto from = link.mark();
    EXPECT_FALSE(link.tx.synchronizuj());
    std::vector<std::string> expected;
    append(expected, drainUnanswered(kDrainOne));
    append(expected, drainUnanswered(kDrainOne));
    expected.push_back("pause -- 500");
    expected.push_back("pause-cut -- 0"); // "Break" ends the closing pause too
    EXPECT_THAT(link.wire(from), ElementsAreArray(expected));
}

// With the link lost from the first block, arming the read fails and nothing is written. Only the
// closing pause follows.
TEST(Synchronisation, LinkGoneStopsAtOnce) {
    SwitchedOn link;
    link.setFaults([](auto& f) { f.linkLostAfterBlocks = 0; });
    const auto from = link.mark();
    EXPECT_FALSE(link.tx.synchronizuj());
    EXPECT_THAT(link.wire(from), ElementsAre("arm-failed 86 512", "pause -- 500"));
}

// A stalled out endpoint makes the write fail. The read armed beforehand is then cancelled, with
// 512 rather than the 0 seen after a timeout, before the closing pause.
TEST(Synchronisation, CommandThatCannotBeSentStopsAndRetiresTheRead) {
    SwitchedOn link;
    link.setFaults([](auto& f) { f.outEndpointStalled = true; });
    const auto from = link.mark();
    EXPECT_FALSE(link.tx.synchronizuj());
    EXPECT_THAT(link.wire(from),
                ElementsAre("arm 86 512", "write-failed 02 512 FE01380139183A01", "cancel 86 512", "pause -- 500"));
}

} // namespace
} // namespace kelvo::test
