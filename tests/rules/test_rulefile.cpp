// Rule files: the exact bytes written, what loads, every load error and what it leaves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>

#include "engine/randtab.h"
#include "engine/worldmode.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "tests/devicefile.h"
#include "rulefixture.h"
#include "tests/fileopcodes.h"

namespace {

// Builds the file a fresh rule saves. Page p is one RUN of 256 entries of value p, since the count
// byte 255 means 256, so entry i holds i >> 8. The 255 bytes are requests left unset. Size with
// the default tail: 256 * 3 + 13 + 4 = 785.
Bytes identityFile(Bytes tail = {op::END, 255, 255, 255})
{
    Bytes b;
    for (int p = 0; p < 256; ++p)
        b.insert(b.end(), {op::RUN, 255, uint8_t(p)});
    b.insert(b.end(), {op::HTEXT, 255, 255, op::VTEXT, 255, 255, op::RAND, 255, 255, op::RSEED, 255, 255, 255});
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The given head, padded with fill to one page of 256 entries. A head of 9 entries leaves 247 of
// fill, which is why the run counts in the expected codes look odd (246 is 247 - 1).
Bytes pageOf(std::initializer_list<int> head, int fill)
{
    Bytes p(head.begin(), head.end());
    p.resize(256, uint8_t(fill));
    return p;
}

// encodePage gets a bare pointer with no length, so page has to hold a full 256 entries.
Bytes encoded(const Bytes& page)
{
    Bytes out;
    rule::encodePage(page.data(), out);
    return out;
}

// Joins the parts in order, so that a case can mix opcode bytes with long blocks of data.
Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pins the layout byte for byte: 256 page codes, the request records, END and its three bytes. A
// successful dump also makes the path the rule's name, even for a rule that was called Identity
// before.
TEST(RuleFile, IdentitySavesAsExactBytes)
{
    ScratchDir dir;
    rule r;
    std::string name = dir.file("id.jc");
    ASSERT_TRUE(r.dump(name.c_str(), False));
    Bytes want = identityFile();
    ASSERT_EQ(want.size(), 785u);
    EXPECT_EQ(readBytes(name), want);
    EXPECT_EQ(r.name(), name);

    // An experiment starts with its two position records, zeros for now.
    ASSERT_TRUE(r.dump(name.c_str(), True));
    // The experiment form only puts these ten bytes in front; the rest has to stay identical to
    // the plain form.
    Bytes exp = {op::EPAT, 0, 0, 0, 0, op::EPAL, 0, 0, 0, 0};
    exp.insert(exp.end(), want.begin(), want.end());
    EXPECT_EQ(readBytes(name), exp);
}

// UNCS and RUN store their count minus one. In the first case 4, 2 announces three literals (5, 7,
// 7), 2, 3, 9 is four nines, 4, 1 is two literals and 2, 246, 3 is 247 threes: 3 + 4 + 2 + 247 =
// 256.
TEST(RuleFile, PageEncodings)
{
    Bytes ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    Bytes rampCode = {op::UNCS, 255};
    rampCode.insert(rampCode.end(), ramp.begin(), ramp.end());

    // Whether three equal entries become a run depends on where they stand. The three 8s that open
    // a page are coded as 2, 2, 8, but the three 5s inside a literal stay in it; four equal
    // entries do break a literal. A literal of one entry uses the shorter ONEB form.
    const struct {
        const char* what;
        Bytes page;
        Bytes code;
    } cases[] = {
        {"runs break literals",
         pageOf({5, 7, 7, 9, 9, 9, 9, 1, 2}, 3),
         {4, 2, 5, 7, 7, 2, 3, 9, 4, 1, 1, 2, 2, 246, 3}},
        {"three equal stay literal", pageOf({1, 2, 3, 4, 5, 5, 5, 6}, 0), {4, 7, 1, 2, 3, 4, 5, 5, 5, 6, 2, 247, 0}},
        {"no run at all", ramp, rampCode},
        {"one entry between runs", pageOf({8, 8, 8, 1}, 2), {2, 2, 8, 3, 1, 2, 251, 2}},
        // The last three entries are equal but no window past the page is looked at.
        {"equal tail of three",
         [] {
             // Entries 0 to 251 are fours, coded as 2, 251, 4. The last four entries then form one
             // literal, 1, 9, 9, 9.
             Bytes p = pageOf({}, 4);
             p[252] = 1;
             p[253] = p[254] = p[255] = 9;
             return p;
         }(),
         {2, 251, 4, 4, 3, 1, 9, 9, 9}},
        {"pair then run of four", pageOf({6, 6, 7, 7, 7, 7}, 0), {4, 1, 6, 6, 2, 3, 7, 2, 249, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encoded(c.page), c.code);
    }
}

// A page equal to an earlier one is saved as COPYB with the number of the first such page: page 2
// names page 0 and not page 1, and page 9 names page 7.
TEST(RuleFile, EqualPagesAreCopies)
{
    ScratchDir dir;
    rule r;
    std::string name = dir.file("eq.jc");
    // Every page the same ramp; then page 7 differs and page 9 repeats page 7.
    writeBytes(name, concat({{op::UNCOMP},
                             [] {
                                 Bytes t(65536);
                                 for (size_t i = 0; i < t.size(); ++i)
                                     t[i] = uint8_t(i);
                                 // Pages 7 and 9 get the same single value, so page 7 becomes one
                                 // RUN and page 9 a copy of it.
                                 for (int i = 0; i < 256; ++i)
                                     t[7 * 256 + i] = t[9 * 256 + i] = 42;
                                 return t;
                             }(),
                             {op::END}}));
    ASSERT_TRUE(r.load(name.c_str()));
    ASSERT_TRUE(r.dump(name.c_str(), False));
    Bytes ramp(256);
    for (int i = 0; i < 256; ++i)
        ramp[i] = uint8_t(i);
    Bytes want = encoded(ramp);
    for (int p = 1; p < 256; ++p) {
        // Only page 7 is coded afresh here. Pages before and after it still refer back to page 0,
        // so an odd page in between must not end the search for equal pages.
        if (p == 7)
            want.insert(want.end(), {op::RUN, 255, 42});
        else
            want.insert(want.end(), {op::COPYB, uint8_t(p == 9 ? 7 : 0)});
    }
    Bytes got = readBytes(name);
    // The request records and END follow the pages, so only the leading part is compared. The size
    // check has to come first, because the next line would otherwise step past the end of got.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + long(want.size())), want);
}

// Saves a table, loads it into a second rule and compares all 65536 entries. Both random sources
// are seeded with constants, so a failure repeats on every run.
TEST(RuleFile, RoundTrip)
{
    ScratchDir dir;
    std::string name = dir.file("rt.jc");
    kineta::srandom(99);
    for (const char* source : {"", "th(976)", "n(32232)", "r(20)", "pattern"}) {
        SCOPED_TRACE(source);
        rule r;
        // "pattern" is a marker for this test and is never passed to load; the other sources go to
        // load as they are.
        if (std::string(source) == "pattern") {
            // A table with runs, literals and repeats of every length.
            Bytes t(65536);
            std::mt19937 gen(5);
            for (size_t i = 0; i < t.size();) {
                // Stretches are 1 to 9 entries long, and the last one is cut to the space left so
                // that the writes below stay inside the table.
                size_t len = std::min<size_t>(gen() % 9 + 1, t.size() - i);
                uint8_t v = uint8_t(gen());
                // About two entries in three keep the value of the stretch and the others are
                // drawn anew, which splits stretches into short runs, pairs and literals.
                for (size_t k = 0; k < len; ++k)
                    t[i + k] = gen() % 3 ? v : uint8_t(gen());
                i += len;
            }
            writeBytes(name, concat({{op::UNCOMP}, t, {op::END}}));
            ASSERT_TRUE(r.load(name.c_str()));
            // The raw form must load exactly before the packed form is tried; otherwise a loading
            // fault could be mistaken for a saving one.
            ASSERT_EQ(tableOf(r), t);
        } else {
            ASSERT_TRUE(r.load(source));
        }
        Bytes table = tableOf(r);
        ASSERT_TRUE(r.dump(name.c_str(), False));
        rule back;
        ASSERT_TRUE(back.load(name.c_str()));
        EXPECT_EQ(tableOf(back), table);
        // Nothing was requested: the 16-bit fields come back as 255, the trailing three as -1.
        int16_t a, b, c;
        // A request of -1 is written as the byte 0xFF. The two-value records read it back without
        // a sign, as 255, while the bytes after END are read as signed.
        back.htext(a, b);
        EXPECT_EQ(a, 255);
        EXPECT_EQ(b, 255);
        back.rseed(a, b, c);
        EXPECT_EQ(a, 255);
        EXPECT_EQ(c, 255);
        EXPECT_EQ(int(back.world()), -1);
        EXPECT_EQ(back.rand(), -1);
        EXPECT_EQ(back.auxp(), -1);
    }
}

// One file that carries each kind of request, loaded, checked field by field, saved and loaded
// again to see which requests survive a plain save.
TEST(RuleFile, RequestsLoadAndSaveAgain)
{
    ScratchDir dir;
    std::string src = dir.file("req.jc"), copy = dir.file("copy.jc");
    // PAT and HTEXT appear twice, and the later record wins. The first name has ten characters and
    // the second three, so a leftover of the longer one would show up in the rpat check.
    Bytes file = {op::PAT, 10,        'a',       'b',        'c',  'd',       'e',  'f',     'g',       'h',
                  'i',     'j',       op::PAT,   3,          'x',  'y',       'z',  op::PAL, 4,         'p',
                  'a',     'l',       '1',       op::EPAT,   0x01, 0x02,      0x03, 0x04,    op::EPAL,  0xFF,
                  0xFF,    0xFF,      0xFF,      op::EOCODE, 0x10, 0,         0,    0,       op::OCODE, 2,
                  'o',     'c',       op::HTEXT, 2,          3,    op::VTEXT, 4,    1,       op::RAND,  0,
                  8,       op::RSEED, 1,         2,          200,  op::HTEXT, 5,    6};
    // The pages run from 255 down to 0, the reverse of the identity table, so the checks on the
    // first and last entry cannot pass on a table that was never written.
    for (int p = 0; p < 256; ++p)
        file.insert(file.end(), {op::RUN, 255, uint8_t(255 - p)});
    file.insert(file.end(), {op::END, 10, 64, 0xFB});
    writeBytes(src, file);

    CountingShellHooks hooks;
    setShellHooks(&hooks);
    rule r;
    generation = 12;
    ASSERT_TRUE(r.load(src.c_str()));
    EXPECT_EQ(r.name(), src);
    // A successful load restarts the generation count, 12 before the load. A failed load leaves it
    // alone, as LoadErrors checks.
    EXPECT_EQ(generation, 0);
    EXPECT_EQ(hooks.slapdashCalls, 1);
    setShellHooks(nullptr);

    EXPECT_STREQ(r.rpat(), "xyz");
    EXPECT_STREQ(r.rpal(), "pal1");
    EXPECT_STREQ(r.rocode(), "oc");
    // Positions are four bytes, lowest first: 01 02 03 04 gives 0x04030201. Four 0xFF bytes give
    // -1.
    EXPECT_EQ(r.repat(), 0x04030201);
    EXPECT_EQ(r.repal(), -1);
    EXPECT_EQ(r.reocode(), 16);
    EXPECT_EQ(int(r.world()), 10);
    EXPECT_EQ(r.rand(), 64);
    // The byte 0xFB is read as signed: 251 - 256 = -5.
    EXPECT_EQ(r.auxp(), -5);
    int16_t a, b, c;
    r.htext(a, b);
    // Both values are packed into one decimal number, so a single check covers the pair and their
    // order: 5 and 6 give 56, swapped they would give 65.
    EXPECT_EQ(a * 10 + b, 56);
    r.vtext(a, b);
    EXPECT_EQ(a * 10 + b, 41);
    r.rbits(a, b);
    EXPECT_EQ(a * 10 + b, 8);
    r.rseed(a, b, c);
    EXPECT_EQ(a * 10 + b, 12);
    EXPECT_EQ(c, 200);
    EXPECT_EQ(r.ltab()[0], 255);
    EXPECT_EQ(r.ltab()[65535], 0);

    // Saving writes the requests as held; names and positions that dump never writes go.
    ASSERT_TRUE(r.dump(copy.c_str(), False));
    rule back;
    ASSERT_TRUE(back.load(copy.c_str()));
    EXPECT_EQ(tableOf(back), tableOf(r));
    EXPECT_EQ(int(back.world()), 10);
    EXPECT_EQ(back.rand(), 64);
    EXPECT_EQ(back.auxp(), -5);
    back.htext(a, b);
    EXPECT_EQ(a * 10 + b, 56);
    back.rseed(a, b, c);
    EXPECT_EQ(a * 10 + b, 12);
    EXPECT_EQ(c, 200);
    // back was a fresh rule, so a null here shows that the copy holds no such record. The
    // positions are missing as well because the save was not in experiment form.
    EXPECT_EQ(back.rpat(), nullptr);
    EXPECT_EQ(back.rocode(), nullptr);
    EXPECT_EQ(back.repat(), 0);

    // A rule file without a seed record resets an earlier setrseed.
    back.setrseed(2, 3, 100);
    // Page codes and END only, with no request record and no trailing bytes.
    writeBytes(src, [] {
        Bytes b;
        for (int p = 0; p < 256; ++p)
            b.insert(b.end(), {op::RUN, 255, uint8_t(p)});
        b.push_back(op::END);
        return b;
    }());
    ASSERT_TRUE(back.load(src.c_str()));
    back.rseed(a, b, c);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 255);
    resetWorldMode();
}

// END may be followed by none, one, two or three bytes, in the order world, rand, auxp. Those left
// out stay at -1, and those present are signed: 0x7F is 127 and 0x80 is -128.
TEST(RuleFile, TrailingRequestsAreOptional)
{
    ScratchDir dir;
    std::string name = dir.file("t.jc");
    const struct {
        Bytes tail;
        int world, rand, aux;
    } cases[] = {
        {{op::END}, -1, -1, -1},
        {{op::END, 3}, 3, -1, -1},
        {{op::END, 3, 0}, 3, 0, -1},
        {{op::END, 0xFF, 0x7F, 0x80}, -1, 127, -128},
        {{op::END, 1, 2, 3, 99, 99}, 1, 2, 3},  // bytes after the three are not read
    };
    for (const auto& c : cases) {
        // The tails have 1, 2, 3, 4 and 6 bytes, so the size alone tells which case failed.
        SCOPED_TRACE(c.tail.size());
        writeBytes(name, identityFile(c.tail));
        rule r;
        ASSERT_TRUE(r.load(name.c_str()));
        EXPECT_EQ(int(r.world()), c.world);
        EXPECT_EQ(r.rand(), c.rand);
        EXPECT_EQ(r.auxp(), c.aux);
    }
}

// Entries written by a table of runs: 255 pages of RLRUN plus extra.
Bytes runs(int pages, Bytes extra)
{
    Bytes b;
    // The value p + 1 is kept to a byte: page 254 holds 255 and, with 256 pages, page 255 holds 0.
    for (int p = 0; p < pages; ++p)
        b.insert(b.end(), {op::RUN, 255, uint8_t(p + 1)});
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// The entries such a file writes: page p holds p + 1, then the extra entries.
Bytes runEntries(int pages, Bytes extra = {})
{
    // Has to apply the same p + 1 rule as runs, since the tests pair the two as input and expected
    // table.
    Bytes b;
    for (int p = 0; p < pages; ++p)
        b.insert(b.end(), 256, uint8_t(p + 1));
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// A load writes straight into the rule's table and does not undo this on an error. Each case
// therefore gives the entries stored before the error; behind them the table of t(976) must still
// stand, and the name and generation must be unchanged.
TEST(RuleFile, LoadErrors)
{
    ScratchDir dir;
    std::string name = dir.file("bad.jc");
    const char* illop = "Error ILLOP loading rule file.";
    // A run that lacks its value byte writes nothing, while literals and raw entries are stored up
    // to the point where the file ends. "65535 entries" is 255 * 256 + 255, one short. In "copy
    // off a page" the ONEB moves the position to 257, and COPYB needs a page start.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
        Bytes written;  // the entries from 0 that the failed load wrote
    } cases[] = {
        {"empty file", {}, illop, {}},
        {"unknown opcode", runs(1, {0x07}), illop, runEntries(1)},
        {"opcode zero", runs(2, {0x00}), illop, runEntries(2)},
        {"no RLEND", runs(256, {}), illop, runEntries(256)},
        {"run cut off", runs(1, {op::RUN, 9}), illop, runEntries(1)},
        {"literals cut off", runs(1, {op::UNCS, 9, 2}), illop, runEntries(1, {2})},
        {"string cut off", runs(1, {op::PAT, 5, 'a'}), illop, runEntries(1)},
        {"position cut off", runs(1, {op::EPAT, 1, 2}), illop, runEntries(1)},
        {"raw tail short", runs(255, {op::UNCOMP, 0, 0}), "Error RLUNCOMP loading rule file.", runEntries(255, {0, 0})},
        {"copy off a page", runs(1, {op::ONEB, 2, op::COPYB, 0}), "Error COPYB loading rule file.", runEntries(1, {2})},
        {"65535 entries", runs(255, {op::RUN, 254, 0, op::END}), "Rule file incomplete.",
         runEntries(255, Bytes(255, 0))},
        {"no entries", {op::END}, "Rule file incomplete.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(name, c.file);
        rule r;
        ASSERT_TRUE(r.load("t(976)"));
        Bytes want = tableOf(r);
        // Lays the entries the failed load stored over the old table, starting from entry 0.
        std::copy(c.written.begin(), c.written.end(), want.begin());
        generation = 33;
        // Created after the t(976) load, so that the sink and the hooks below see only the load
        // under test.
        RecordingMessageSink sink;
        CountingShellHooks hooks;
        setShellHooks(&hooks);
        EXPECT_FALSE(r.load(name.c_str()));
        // Unhooked at once, because the ASSERT below can leave the test while the hook object is a
        // local of this loop.
        setShellHooks(nullptr);
        // An ASSERT, because the next lines index the first message.
        ASSERT_EQ(sink.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(sink.entries[0].icon, MessageIcon::Error);
        EXPECT_EQ(sink.entries[0].caption, "");
        EXPECT_STREQ(r.name(), "Tot-976");
        EXPECT_EQ(generation, 33);
        EXPECT_EQ(hooks.slapdashCalls, 0);
        EXPECT_TRUE(tableOf(r) == want);
    }
    {
        RecordingMessageSink sink;
        rule r;
        // A file that cannot be opened has a message of its own, and the fresh rule keeps its
        // start name.
        EXPECT_FALSE(r.load(dir.file("missing.jc").c_str()));
        EXPECT_EQ(sink.messages(), std::vector<std::string>{"Cannot open rule definition file."});
        EXPECT_STREQ(r.name(), "Identity");
    }
    resetWorldMode();
}

// Every count the loader checks at its largest valid value and one past it, or cut one byte
// short, with the exact table each leaves: the entries from 0 that the file wrote over
// the table loaded before.
TEST(RuleFile, Bounds)
{
    ScratchDir dir;
    const std::string name = dir.file("bounds.jc");
    const char* illop = "Error ILLOP loading rule file.";
    const char* incomplete = "Rule file incomplete.";
    // Neither block has two equal neighbours, and the two differ at every index, so an entry
    // stored one place off or taken from the wrong block shows up.
    Bytes ramp(256), ramp255(255), tail(256), tail255(255);
    for (int i = 0; i < 256; ++i) {
        ramp[size_t(i)] = uint8_t(255 - i);
        tail[size_t(i)] = uint8_t(i ^ 0x5A);
    }
    std::copy(ramp.begin(), ramp.begin() + 255, ramp255.begin());
    std::copy(tail.begin(), tail.begin() + 255, tail255.begin());
    const Bytes pos4 = {op::EPAT, 1, 2, 3, 4};
    // The 65537th entry lands on entry 0, so the expected table is the full one with only that
    // entry replaced.
    Bytes wrapped77 = runEntries(256);
    wrapped77[0] = 77;

    // RUN and UNCS counts are stored minus one, so 255 means 256 entries. The length of a name is
    // stored as it is, so 255 means 255 characters. COPYB 254 repeats page 254, which runs filled
    // with 255.
    const struct {
        const char* what;
        Bytes file;
        const char* message;  // null: the load succeeds
        Bytes written;
    } cases[] = {
        {"65536 entries", runs(256, {op::END}), nullptr, runEntries(256)},
        {"65535 entries", runs(255, {op::RUN, 254, 0, op::END}), incomplete, runEntries(255, Bytes(255, 0))},
        {"65537 entries: the last wraps to entry 0", runs(256, {op::ONEB, 77, op::END}), incomplete, wrapped77},
        {"run of 256", concat({{op::RUN, 255, 9}, runs(255, {op::END})}), nullptr,
         concat({Bytes(256, 9), runEntries(255)})},
        {"literals, 256", concat({{op::UNCS, 255}, ramp, runs(255, {op::END})}), nullptr,
         concat({ramp, runEntries(255)})},
        {"literals, one short of 256", concat({runs(255, {op::UNCS, 255}), ramp255}), illop,
         concat({runEntries(255), ramp255})},
        {"raw tail to the end", concat({runs(255, {op::UNCOMP}), tail, {op::END}}), nullptr,
         concat({runEntries(255), tail})},
        {"raw tail one short", concat({runs(255, {op::UNCOMP}), tail255}), "Error RLUNCOMP loading rule file.",
         concat({runEntries(255), tail255})},
        {"copy of the last page written", runs(255, {op::COPYB, 254, op::END}), nullptr,
         concat({runEntries(255), Bytes(256, 255)})},
        {"copy one entry past a page start", runs(255, {op::ONEB, 3, op::COPYB, 0}), "Error COPYB loading rule file.",
         concat({runEntries(255), {3}})},
        {"position of four bytes", concat({pos4, runs(256, {op::END})}), nullptr, runEntries(256)},
        {"position one byte short", concat({runs(256, {}), {op::EPAT, 1, 2, 3}}), illop, runEntries(256)},
        {"seed record one byte short", concat({runs(256, {}), {op::RSEED, 1, 2}}), illop, runEntries(256)},
        {"name of 255 characters", concat({{op::PAT, 255}, Bytes(255, 'n'), runs(256, {op::END})}), nullptr,
         runEntries(256)},
        {"name one character short", concat({runs(256, {}), {op::PAT, 255}, Bytes(254, 'n')}), illop, runEntries(256)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(name, c.file);
        rule r;
        ASSERT_TRUE(r.load("t(976)"));
        Bytes want = tableOf(r);
        // Keeps the copy below inside want if a case lists too many entries.
        ASSERT_LE(c.written.size(), want.size());
        std::copy(c.written.begin(), c.written.end(), want.begin());
        RecordingMessageSink sink;
        EXPECT_EQ(r.load(name.c_str()), c.message ? False : True);
        EXPECT_EQ(sink.messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        const Bytes got = tableOf(r);
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        // The text after the check is evaluated only when the check fails, so the iterators are
        // dereferenced only where a differing entry exists.
        EXPECT_TRUE(diff.first == got.end()) << "first wrong entry " << (diff.first - got.begin()) << ": "
                                             << int(*diff.first) << ", want " << int(*diff.second);
        if (!c.message) {
            EXPECT_EQ(r.name(), name);
        }
    }
    // The requests those records carry, when they load.
    writeBytes(name, concat({pos4, {op::PAT, 255}, Bytes(255, 'n'), runs(256, {op::END})}));
    rule r;
    ASSERT_TRUE(r.load(name.c_str()));
    EXPECT_EQ(r.repat(), 0x04030201);
    // Must stop the test on null, because building a std::string from a null pointer is undefined.
    ASSERT_NE(r.rpat(), nullptr);
    EXPECT_EQ(std::string(r.rpat()), std::string(255, 'n'));
    resetWorldMode();
}

TEST(RuleFile, FailedLoadKeepsRecordsReadBeforeTheError)
{
    ScratchDir dir;
    std::string name = dir.file("part.jc");
    // Two complete records, then a seed record that lacks its third byte.
    writeBytes(name, {op::HTEXT, 2, 3, op::PAT, 3, 'a', 'b', 'c', op::RSEED, 1, 1});
    RecordingMessageSink sink;
    rule r;
    // A request set beforehand separates the three outcomes: 4 would mean untouched, 1 half set,
    // and -1 with 255 means reset.
    r.setrseed(4, 4, 4);
    EXPECT_FALSE(r.load(name.c_str()));
    int16_t b, n, p;
    r.htext(b, n);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(r.rpat(), "abc");
    // The cut-off seed record counts as not read: reset, not half set.
    r.rseed(b, n, p);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(p, 255);
}

// 257 runs' worth of entries are not needed to overflow: 256 full pages and a single ONEB make
// 65537, which stores 77 in entry 0 and then fails at END.
TEST(RuleFile, EntriesPastTheEndWrapAndFail)
{
    ScratchDir dir;
    std::string name = dir.file("over.jc");
    writeBytes(name, runs(256, {op::ONEB, 77, op::END}));
    RecordingMessageSink sink;
    rule r;
    EXPECT_FALSE(r.load(name.c_str()));
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Rule file incomplete."});
    EXPECT_EQ(r.ltab()[0], 77);
    // Entry 1 still has the value of page 0, so exactly one entry wrapped.
    EXPECT_EQ(r.ltab()[1], 1);

    // A whole raw table after a page still ends where it should: the tail stops at 65536.
    Bytes tail(65536 - 256, 5);
    // One page of 256 plus 65280 raw entries make 65536, so the raw block must stop there and
    // leave END to be read as an opcode. The same rule object loads this after its failure above.
    writeBytes(name, concat({runs(1, {op::UNCOMP}), tail, {op::END}}));
    EXPECT_TRUE(r.load(name.c_str()));
    EXPECT_EQ(r.ltab()[255], 1);
    EXPECT_EQ(r.ltab()[256], 5);
}

// A file using every opcode, and the offset just past its RLEND.
Bytes everyOpcode(size_t& endAt)
{
    // The first page is made of three codes: 4 literals, 1 single entry and a run of 251, together
    // 256. It has to be exact, because the COPYB codes that follow are valid only at a page start.
    Bytes b = {op::EPAT,  1, 0,        0,         0,       op::EPAL,  2,   0,        0,         0, op::EOCODE,
               3,         0, 0,        0,         op::PAT, 2,         'p', 'q',      op::PAL,   1, 'c',
               op::OCODE, 3, 'a',      'b',       'c',     op::HTEXT, 1,   1,        op::VTEXT, 2, 2,
               op::RAND,  3, 3,        op::RSEED, 4,       4,         4,   op::UNCS, 3,         9, 8,
               7,         6, op::ONEB, 1,         op::RUN, 250,       2};
    for (int p = 1; p < 255; ++p)
        b.insert(b.end(), {op::COPYB, 0});
    b.push_back(op::UNCOMP);
    for (int i = 0; i < 256; ++i)
        b.push_back(uint8_t(i * 3));
    b.push_back(op::END);
    // Taken after END and before the three optional bytes, so a file cut to endAt bytes is the
    // shortest that loads.
    endAt = b.size();
    b.insert(b.end(), {12, 5, 7});
    return b;
}

// Loads every proper prefix of the file. Prefixes shorter than endAt must fail with exactly one
// message; from endAt on they must load without one, since only optional bytes are lost.
TEST(RuleFile, TruncatedAtEveryByte)
{
    ScratchDir dir;
    std::string name = dir.file("cut.jc");
    size_t endAt = 0;
    Bytes full = everyOpcode(endAt);
    {
        writeBytes(name, full);
        rule r;
        ASSERT_TRUE(r.load(name.c_str()));
        EXPECT_EQ(int(r.world()), 12);
        EXPECT_EQ(r.ltab()[0], 9);
        EXPECT_EQ(r.ltab()[255], 2);
        // Entry 5 of page 254 comes through COPYB from page 0, where entries 0 to 3 are literals,
        // entry 4 is the single one and entry 5 starts the run of twos.
        EXPECT_EQ(r.ltab()[254 * 256 + 5], 2);
        EXPECT_EQ(r.ltab()[65535], uint8_t(255 * 3));
    }
    RecordingMessageSink sink;
    // One rule object serves all lengths, so each load also starts from whatever the failed load
    // before it left behind.
    rule r;
    for (size_t len = 0; len < full.size(); ++len) {
        writeBytes(name, Bytes(full.begin(), full.begin() + long(len)));
        sink.clear();
        Boolean ok = r.load(name.c_str());
        ASSERT_EQ(ok, len >= endAt ? True : False) << "length " << len;
        ASSERT_EQ(sink.messages().size(), ok ? 0u : 1u) << "length " << len;
    }
}

// The outcome of a load does not matter here, only that it returns and that a failure gives one
// message and a success none. The fixed seed makes a failing input repeat.
TEST(RuleFile, RandomBytesNeverCrash)
{
    ScratchDir dir;
    std::string name = dir.file("noise.jc");
    std::mt19937 gen(2024);
    RecordingMessageSink sink;
    rule r;
    for (int n = 0; n < 300; ++n) {
        Bytes b(gen() % 4000);
        for (uint8_t& x : b) {
            // Bias towards real opcodes so that loads get deep into the stream.
            uint32_t k = gen();
            // The low two bits choose between a plain byte (three in four) and an opcode; the
            // value comes from bits 8 and up, so the two choices do not share bits.
            x = k % 4 ? uint8_t(k >> 8) : uint8_t(std::array<int, 8>{1, 2, 3, 4, 5, 6, 67, 69}[(k >> 8) % 8]);
        }
        writeBytes(name, b);
        sink.clear();
        Boolean ok = r.load(name.c_str());
        ASSERT_EQ(sink.messages().size(), ok ? 0u : 1u);
    }
}

// The module is stored behind the END bytes as a two-byte length, low byte first, and then its
// bytes. An EOCODE record near the start gives its position in the file.
TEST(RuleFile, EmbeddedModuleRecord)
{
    ScratchDir dir;
    std::string name = dir.file("mod.jc");
    rule r;
    ruleTestPeer::bindModule(r, {0xB8, 0x01, 0x00, 0xC3, 0x90});
    ASSERT_TRUE(r.hasown());
    ASSERT_TRUE(r.dump(name.c_str(), True));
    Bytes f = readBytes(name);
    // Ten bytes of experiment positions, five for the EOCODE record, the 785 of the identity rule
    // and seven for the module, 807 in all. The module therefore starts at 800.
    ASSERT_EQ(f.size(), 10 + 5 + 785 + 7);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 10), (Bytes{op::EPAT, 0, 0, 0, 0, op::EPAL, 0, 0, 0, 0}));
    ASSERT_EQ(f[10], op::EOCODE);
    // The top byte is widened to unsigned before the shift, because shifting a promoted int by 24
    // could reach the sign bit.
    uint32_t at = f[11] | f[12] << 8 | f[13] << 16 | uint32_t(f[14]) << 24;
    EXPECT_EQ(at, f.size() - 7);
    EXPECT_EQ(Bytes(f.begin() + at, f.end()), (Bytes{5, 0, 0xB8, 0x01, 0x00, 0xC3, 0x90}));

    // Loading unbinds the module and records where the module lies.
    ASSERT_TRUE(r.load(name.c_str()));
    EXPECT_FALSE(r.hasown());
    EXPECT_EQ(r.reocode(), int32_t(at));
}

// The callbacks are plain C functions, so they leave what they saw in these globals for the test
// to read.
int termCalls = 0;
uint32_t termContext = 0;
int32_t updateGeneration = -1;
uint8_t* updateTable = nullptr;
extern "C" void countTerm(uint32_t context)
{
    ++termCalls;
    termContext = context;
}
extern "C" void noteUpdate(uint32_t, uint8_t*, uint8_t*, uint8_t* table, int16_t, int16_t, int32_t gen)
{
    updateTable = table;
    updateGeneration = gen;
}

// Follows a library evaluator through its life: it runs with the rule's table, its name is saved,
// and a load releases it through its term callback.
TEST(RuleFile, LibraryEvaluatorNameIsSavedAndReleasedOnLoad)
{
    ScratchDir dir;
    std::string name = dir.file("lib.jc");
    rule r;
    ruleTestPeer::bindLibrary(r, "SPIN", 0xC0FFEE, noteUpdate, countTerm);
    EXPECT_TRUE(r.hasown());
    EXPECT_FALSE(r.hasOwnCodeConfigurator());
    generation = 6;
    uint8_t a[4], b[4];
    // The evaluator must receive the rule's own table and the current generation. The small
    // buffers are enough because noteUpdate does not touch them.
    r.runowncode(a, b, True, 0);
    EXPECT_EQ(updateGeneration, 6);
    EXPECT_EQ(updateTable, r.ltab());

    ASSERT_TRUE(r.dump(name.c_str(), False));
    Bytes f = readBytes(name);
    // The name record takes six bytes and stands directly before END, so the file grows from 785
    // to 791 and its last ten bytes are these.
    Bytes tail = {op::OCODE, 4, 'S', 'P', 'I', 'N', op::END, 255, 255, 255};
    ASSERT_EQ(f.size(), 785u + 6);
    EXPECT_EQ(Bytes(f.end() - 10, f.end()), tail);

    // Cleared here so that the count below covers the load alone.
    termCalls = 0;
    ASSERT_TRUE(r.load(name.c_str()));
    EXPECT_EQ(termCalls, 1);
    EXPECT_EQ(termContext, 0xC0FFEEu);
    EXPECT_FALSE(r.hasown());
    // The name comes back as a request only: after the load the rule has no evaluator of its own,
    // as the check above shows.
    EXPECT_STREQ(r.rocode(), "SPIN");
    resetWorldMode();
}

// Three ways for a save to fail, each with the same message and the path. In each case the rule
// keeps its name, and the half-written save must also leave the directory as it was.
TEST(RuleFile, FailedSaveReportsAndKeepsTheOldFile)
{
    ScratchDir dir;
    rule r;
    ASSERT_TRUE(r.load("r(40)"));
    RecordingMessageSink sink;

    // Directory missing: nothing can be created.
    std::string nowhere = dir.file("no/such/dir.jc");
    EXPECT_FALSE(r.dump(nowhere.c_str(), False));
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Cannot create rule definition file " + nowhere});
    EXPECT_STREQ(r.name(), "Random-40");

    // A write that fails half-way (file size limit) leaves the old file and no debris.
    std::string target = dir.file("keep.jc");
    Bytes old = identityFile();
    writeBytes(target, old);
    sink.clear();
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered, so the process can raise it again afterwards.
    rlimit small = saved;
    small.rlim_cur = 1000;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error, which is what dump has to handle.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Boolean ok = r.dump(target.c_str(), False);
    // Restored before the checks, so that nothing the checks write runs into the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Cannot create rule definition file " + target});
    EXPECT_EQ(readBytes(target), old);
    // The old file is the only entry, so no partial or temporary file stayed behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.jc"});
    EXPECT_STREQ(r.name(), "Random-40");

    // And when it works, the new rule replaces the old file in one piece.
    sink.clear();
    ASSERT_TRUE(r.dump(target.c_str(), False));
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(dir.names(), std::vector<std::string>{"keep.jc"});
    // Confirms that the saved rule is larger than the 1000 bytes allowed above, so the earlier
    // save really was stopped by the limit.
    EXPECT_GT(readBytes(target).size(), size_t(small.rlim_cur));
    rule back;
    ASSERT_TRUE(back.load(target.c_str()));
    EXPECT_EQ(tableOf(back), tableOf(r));

    // A device that takes no bytes: the write error must not pass for success.
    KINETA_FULL_DEVICE_OR_SKIP(full);
    sink.clear();
    EXPECT_FALSE(r.dump(full.c_str(), False));
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Cannot create rule definition file " + full.path()});
    EXPECT_EQ(r.name(), target) << "a failed save keeps the name of the last good one";
}

}  // namespace
