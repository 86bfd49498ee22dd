// The device queries at wire level: how replies become values, what a failed query leaves
// alone, and the pause after every query.
#include "SimulatedLink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvo::test {
namespace {

using ::testing::ElementsAre;

// Gives each test a link whose host has already been through the switch-on and synchronisation
// calls, so queries can be sent at once; the base is built first, which means the device that tx
// is given already exists.
struct SwitchedOn : SimulatedLink {
    explicit SwitchedOn(sim::Card card = smallCard()) : SimulatedLink(std::move(card)), tx(device) {
        tx.WlaczTransmisjeUSB();
        tx.synchronizuj();
    }
    TQX27R_Transmisja tx;
};

TEST(Queries, ReplyWordsAreUnsignedLittleEndian) {
    // Bytes 2 and 3 of the reply, as the scanner sends them, and the value they must give.
    struct Case {
        std::uint8_t lo, hi;
        std::int32_t value;
    } cases[] = {{0x0D, 0x1C, 7181}, {0x0C, 0x1C, 7180}, {0x14, 0x07, 1812}, {0x13, 0x07, 1811}, {0xFF, 0xFF, 65535}};
    for (const auto& c : cases) {
        sim::Card card = smallCard();
        // One word goes into all five card fields, so each row checks every single-word query
        // against the same value.
        const auto word = static_cast<std::uint16_t>(c.lo | (c.hi << 8));
        card.identity.magic_number = word;
        card.identity.svn_version = word;
        card.identity.field_of_view = word;
        card.imageMax = word;
        card.cineMax = word;
        SwitchedOn link(std::move(card));
        // Each output starts at -1, so a query that left its output alone would show up as a
        // mismatch.
        std::int32_t magic = -1, svn = -1, fov = -1, images = -1, cines = -1;
        EXPECT_TRUE(link.tx.Daj_magic_number(magic));
        EXPECT_TRUE(link.tx.Daj_svn_version(svn));
        EXPECT_TRUE(link.tx.Daj_pole_widzenia(fov));
        EXPECT_TRUE(link.tx.Daj_image_max(images));
        EXPECT_TRUE(link.tx.Daj_cine_max(cines));
        EXPECT_EQ(std::vector<std::int32_t>({magic, svn, fov, images, cines}), std::vector<std::int32_t>(5, c.value))
            << "reply bytes " << int(c.lo) << " " << int(c.hi);
    }
}

TEST(Queries, VersionWordsComeFromBytesTwoToSeven) {
    SwitchedOn link; // probe 1, LH 2, SVN 3: a reply beginning 00 00 01 00 02 00 03 00
    std::int32_t probe = 0, lh = 0, svn = 0;
    // Each word is two bytes, low byte first: bytes 2–3 give probe, 4–5 give LH and 6–7 give SVN.
    ASSERT_TRUE(link.tx.Daj_version(probe, lh, svn));
    EXPECT_EQ(std::vector<std::int32_t>({probe, lh, svn}), std::vector<std::int32_t>({1, 2, 3}));
}

TEST(Queries, EachQuerySendsItsCommandWithTheReadArmedFirst) {
    SwitchedOn link;
    struct Case {
        const char* name;
        std::function<bool(TQX27R_Transmisja&)> run;
        // The last byte of each command is the query's command number in hex, e.g. 33 is 51 for
        // magic; these are the numbers the next test silences.
        const char* hex;
    } cases[] = {
        {"magic", [](auto& tx) { std::int32_t v; return tx.Daj_magic_number(v); }, "FE0138013933"},
        {"svn", [](auto& tx) { std::int32_t v; return tx.Daj_svn_version(v); }, "FE0138013932"},
        {"version", [](auto& tx) { std::int32_t a, b, c; return tx.Daj_version(a, b, c); }, "FE013801393E"},
        {"fov", [](auto& tx) { std::int32_t v; return tx.Daj_pole_widzenia(v); }, "FE0138013936"},
        {"images", [](auto& tx) { std::int32_t v; return tx.Daj_image_max(v); }, "FE013801390A"},
        {"cines", [](auto& tx) { std::int32_t v; return tx.Daj_cine_max(v); }, "FE0138013914"},
    };
    // Every query must put the same trace on the wire: the read is armed before the command goes
    // out, then a 10 ms pause, an empty write, the completed read and the 500 ms pause that ends
    // each query.
    for (const auto& c : cases) {
        const auto from = link.mark();
        EXPECT_TRUE(c.run(link.tx)) << c.name;
        EXPECT_THAT(link.wire(from), ElementsAre("arm 86 512", std::string("write 02 512 ") + c.hex, "pause -- 10",
                                                 "write 02 512", "complete 86 512", "pause -- 500"))
            << c.name;
    }
}

TEST(Queries, UnansweredQueryFailsAfterItsWaitAndLeavesItsOutputAlone) {
    struct Case {
        std::uint8_t command;
        std::function<bool(TQX27R_Transmisja&, std::int32_t&)> run;
        // How long the query's read waits: 1000 ms for the cine count and 256 ms for the others.
        std::int64_t waitMs;
    } cases[] = {
        {51, [](auto& tx, auto& v) { return tx.Daj_magic_number(v); }, 256},
        {50, [](auto& tx, auto& v) { return tx.Daj_svn_version(v); }, 256},
        {54, [](auto& tx, auto& v) { return tx.Daj_pole_widzenia(v); }, 256},
        {10, [](auto& tx, auto& v) { return tx.Daj_image_max(v); }, 256},
        {20, [](auto& tx, auto& v) { return tx.Daj_cine_max(v); }, 1000},
    };
    for (const auto& c : cases) {
        SwitchedOn link;
        // A silenced command gets no reply, so the armed read can only time out.
        link.setFaults([&](auto& f) { f.silentCommands.insert(c.command); });
        const auto from = link.mark();
        std::int32_t value = -7;
        EXPECT_FALSE(c.run(link.tx, value)) << int(c.command);
        EXPECT_EQ(value, -7) << int(c.command);
        const auto events = link.scanner.log().events();
        // The first event after the mark is the arm, as the wire trace in the previous test shows.
        const auto& arm = events[from];
        const auto timeout =
            std::find_if(events.begin() + static_cast<std::ptrdiff_t>(from), events.end(),
                         [](const WireEvent& e) { return e.kind == "timeout"; });
        ASSERT_NE(timeout, events.end()) << int(c.command);
        // The timeout falls the wait plus the 10 ms pause after the arm, e.g. 256 + 10 = 266 ms
        // for magic.
        EXPECT_EQ(timeout->ms - arm.ms, c.waitMs + 10) << int(c.command);
        // Compares the text after the first word of the last event, which shows that even a failed
        // query ends with its 500 ms pause.
        EXPECT_EQ(events.back().line().substr(events.back().line().find(' ') + 1), "pause -- 500") << int(c.command);
    }
}

// A reply later than its read's wait: the query fails, and before the next command the host
// reads what still arrives and throws it away, so the next query reads its own answer (not the
// late 7181 as the revision).
TEST(Queries, AReplyLaterThanItsWaitIsDrainedBeforeTheNextCommand) {
    SwitchedOn link;
    // A 300 ms delay is longer than the 256 ms wait, so the magic query fails and its reply
    // arrives during the pause.
    link.setFaults([](auto& f) { f.latency = Millis{300}; });
    std::int32_t magic = -7;
    EXPECT_FALSE(link.tx.Daj_magic_number(magic));
    // With the delay back to 1 ms, the revision query is answered within its wait.
    link.setFaults([](auto& f) { f.latency = Millis{1}; });
    const auto from = link.mark();
    std::int32_t revision = -7;
    EXPECT_TRUE(link.tx.Daj_svn_version(revision));
    // 1900 is the card's own revision, so the late 7181 was not taken as the answer.
    EXPECT_EQ(revision, 1900);
    // The late reply came in during the query's pause: it is read at once, then a quiet moment
    // shows that nothing more comes.
    const std::vector<std::string> drain = {"tail-drain 86 512", "arm 86 512", "complete 86 512", "arm 86 512",
                                            "timeout 86 512",    "cancel 86 0", "tail-drained 86 512"};
    const auto lines = link.wire(from);
    ASSERT_GE(lines.size(), drain.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(drain.size())), drain);
    EXPECT_EQ(lines[drain.size()], "arm 86 512");
    // The drain leaves nothing from the late reply waiting at the scanner.
    EXPECT_EQ(link.scanner.pendingBytes(), 0u);
}

TEST(Queries, ShortReplyIsNoAnswerEvenWithAGoodReplyStillInTheBuffer) {
    SwitchedOn link;
    std::int32_t magic = 0;
    ASSERT_TRUE(link.tx.Daj_magic_number(magic));
    ASSERT_EQ(magic, 7181); // bytes 0D 1C now sit at offset 2 of the read buffer
    // Three bytes bring byte 2 but not byte 3, and zero or one bring neither; each must fail
    // rather than fall back on the stale 0D 1C in the buffer.
    for (std::size_t delivered : {0u, 1u, 3u}) {
        link.setFaults([&](auto& f) { f.shortReplies[51] = delivered; });
        std::int32_t again = -7;
        EXPECT_FALSE(link.tx.Daj_magic_number(again)) << delivered << " bytes";
        EXPECT_EQ(again, -7) << delivered << " bytes";
    }
    link.setFaults([](auto& f) { f.shortReplies[62] = 6; }); // the third version word is missing
    std::int32_t a = -7, b = -7, c = -7;
    // Six bytes cover only the first two words, yet a and b stay -7 as well, so no word is written
    // from a partial reply.
    EXPECT_FALSE(link.tx.Daj_version(a, b, c));
    EXPECT_EQ(std::vector<std::int32_t>({a, b, c}), std::vector<std::int32_t>(3, -7));
}

TEST(Queries, EveryQueryTakesAtLeastHalfASecondEvenWhenItFailsAtOnce) {
    SwitchedOn link;
    std::int32_t v = 0;
    Millis start = link.clock.now();
    ASSERT_TRUE(link.tx.Daj_magic_number(v));
    // At least 500 ms, because the exchange itself takes time on top of the pause.
    EXPECT_GE(link.clock.now() - start, Millis{500});

    // The link is lost before any block, so arming fails at once and the 500 ms measured is the
    // pause alone.
    link.setFaults([](auto& f) { f.linkLostAfterBlocks = 0; });
    start = link.clock.now();
    EXPECT_FALSE(link.tx.Daj_image_max(v)); // cannot even be armed
    EXPECT_EQ(link.clock.now() - start, Millis{500});
}

} // namespace
} // namespace kelvo::test
