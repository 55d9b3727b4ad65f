// The player against the recording MIDI device on the virtual clock: which messages go
// out when, which timers are armed, and how tracks follow each other.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/midirecorder.h"
#include "sound/trackplay.h"
#include "tunebox/tunebox.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Timeline = std::vector<std::pair<uint64_t, uint32_t>>;  // (ms, message)

// Encodes a delta time or length the way a MIDI file stores it: seven bits a byte, highest group
// first, with the top bit set on all bytes but the last. For 480 the low group gives 0x60 and the
// remaining 3 is put in front as 0x83, so the result is 83 60. Zero still gives one byte.
Bytes vlq(uint32_t v)
{
    Bytes out{uint8_t(v & 0x7F)};
    while (v >>= 7)
        out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
    return out;
}

// One event with its delta time.
Bytes ev(uint32_t delta, Bytes event)
{
    Bytes b = vlq(delta);
    b.insert(b.end(), event.begin(), event.end());
    return b;
}

// Joins events into raw track data, with no chunk header. Nothing is appended, so a case can leave
// out the end of track or cut an event short.
Bytes track(std::initializer_list<Bytes> parts)
{
    Bytes t;
    for (const Bytes& p : parts)
        t.insert(t.end(), p.begin(), p.end());
    return t;
}

// Complete with its own delta of 0, so it is listed as it stands and not passed through ev.
const Bytes EOT = {0x00, 0xFF, 0x2F, 0x00};

// Packs a message as the device receives it, status in the low byte: msg(0x90, 0x3C, 0x40) is
// 0x403C90. An unused second data byte stays 0.
uint32_t msg(uint8_t status, uint8_t b1, uint8_t b2 = 0) { return status | b1 << 8 | b2 << 16; }

// What follows every track in memory: if the player read past a track's length it would
// send these (or complete a cut event with the leading zero).
const Bytes POISON = {0x00, 0x9E, 0x7E, 0x7E, 0x00, 0x9E, 0x7E, 0x7E};
const uint32_t POISONMSG = msg(0x9E, 0x7E, 0x7E);

// A record, its tracks and the recording services, set up as the program sets them.
struct Rig {
    VirtualClockTimer timer;
    RecordingMidiDevice midi{&timer};
    RecordingNoticeWindow window;
    std::vector<Bytes> store;
    uint8_t* tab[MAXTRACKS] = {};
    uint32_t len[MAXTRACKS] = {};
    trackPlay rec{};
    MidiOutHandle out = nullptr;

    explicit Rig(const std::vector<Bytes>& tracks)
    {
        for (const Bytes& t : tracks) {
            Bytes b = t;
            b.insert(b.end(), POISON.begin(), POISON.end());
            store.push_back(b);
        }
        // Pointers are taken only once store is complete, and len is the size without the poison
        // bytes, so reading beyond it shows up as a wrong message.
        for (size_t i = 0; i < tracks.size(); ++i) {
            tab[i] = store[i].data();
            len[i] = uint32_t(tracks[i].size());
        }
        midiOutOpen(&out);
        rec.tp_mHandle = out;
        rec.tp_hwnd = &window;
        rec.tp_quant = 4;
        rec.tp_res = 1;
        rec.tp_tracktab = tab;
        rec.tp_tracklen = len;
        rec.tp_ntracks = int16_t(tracks.size());
    }
    ~Rig() { midiOutClose(out); }

    // As Start does: the given track with a fresh state, then the direct call.
    void start(int t)
    {
        // Leaves tp_quit and the requests as the test set them. TIMERTICK gets the record's
        // address as its user argument and runs on the caller, so the events at delta 0 are out
        // before start returns.
        rec.tp_track = tab[t];
        rec.tp_trackend = tab[t] + len[t];
        rec.tp_levt = 0;
        rec.tp_first = 1;
        rec.tp_transpose = 0;
        rec.tp_wait = 0;
        TIMERTICK(0, 0, reinterpret_cast<uintptr_t>(&rec), 0, 0);
    }
    // Plays one track as if it were the closing one: then the player stops.
    void playOnce(int t)
    {
        // With both bits set the player takes this track's end as the end of play, so it needs no
        // other tracks and posts the notice.
        rec.tp_quit = QUITASKED | QUITCLOSING;
        start(t);
    }
    void halt() { rec.tp_quit.fetch_or(QUITASKED); }

    Timeline sent() const
    {
        Timeline t;
        for (const auto& s : midi.sent())
            t.push_back({s.at, s.message});
        return t;
    }
    std::vector<uint16_t> armed() const
    {
        std::vector<uint16_t> d;
        for (const auto& a : timer.arms)
            d.push_back(a.delay);
        return d;
    }
    size_t notices() const { return window.notices().size(); }
};

Bytes meta200()
{
    // A text event of 200 bytes (length 81 48) whose body would read as note-ons.
    Bytes e = {0xFF, 0x01, 0x81, 0x48};
    // Fifty groups of four bytes fill the 200. A player that took the length as a single byte
    // would come out among them and could send note-ons with status 0x91.
    for (int i = 0; i < 50; ++i)
        e.insert(e.end(), {0x00, 0x91, 0x30, 0x30});
    return e;
}

struct TrackCase {
    const char* name;
    Bytes track;
    Timeline sent;
};

TEST(Player, PlaysEachEventAtItsTickTimesFourMilliseconds)
{
    // Times are running sums of the deltas times 4: in the second case 16 and 32 ticks give 64 and
    // 128. The later cases end a track early or in the middle of an event; what came before the
    // cut is still sent, the cut event is not.
    const TrackCase cases[] = {
        {"events at delta 0 go out together",
         track({ev(0, {0x90, 0x3C, 0x40}), ev(0, {0x90, 0x40, 0x40}), ev(0, {0x90, 0x43, 0x40}),
                ev(480, {0x80, 0x3C, 0x00}), EOT}),
         {{0, msg(0x90, 0x3C, 0x40)},
          {0, msg(0x90, 0x40, 0x40)},
          {0, msg(0x90, 0x43, 0x40)},
          {1920, msg(0x80, 0x3C, 0x00)}}},
        {"running status repeats the last status",
         track({ev(0, {0x90, 0x3C, 0x40}), ev(16, {0x3E, 0x40}), ev(16, {0x80, 0x3C, 0x00}), ev(0, {0x3E, 0x00}), EOT}),
         {{0, msg(0x90, 0x3C, 0x40)},
          {64, msg(0x90, 0x3E, 0x40)},
          {128, msg(0x80, 0x3C, 0x00)},
          {128, msg(0x80, 0x3E, 0x00)}}},
        {"a meta event of 200 bytes (two-byte length) is skipped whole",
         track({ev(0, meta200()), ev(3, {0x90, 0x3C, 0x40}), EOT}),
         {{12, msg(0x90, 0x3C, 0x40)}}},
        {"tempo events change nothing",
         track({ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), ev(10, {0x90, 0x3C, 0x40}),
                ev(0, {0xFF, 0x51, 0x03, 0x01, 0xE8, 0x48}), ev(10, {0x80, 0x3C, 0x00}),
                ev(0, {0xFF, 0x51, 0x03, 0x3D, 0x09, 0x00}), ev(10, {0x90, 0x3E, 0x40}), EOT}),
         {{40, msg(0x90, 0x3C, 0x40)}, {80, msg(0x80, 0x3C, 0x00)}, {120, msg(0x90, 0x3E, 0x40)}}},
        {"pitch bend with running status, then the next delta",
         track({ev(0, {0xE0, 0x00, 0x40}), ev(5, {0x7F, 0x7F}), ev(5, {0x00, 0x00}), ev(5, {0x90, 0x3C, 0x40}), EOT}),
         {{0, msg(0xE0, 0x00, 0x40)},
          {20, msg(0xE0, 0x7F, 0x7F)},
          {40, msg(0xE0, 0x00, 0x00)},
          {60, msg(0x90, 0x3C, 0x40)}}},
        {"one- and two-byte channel messages",
         track({ev(0, {0xC0, 0x05}), ev(0, {0xD0, 0x30}), ev(0, {0xB0, 0x07, 0x64}), ev(0, {0xA0, 0x3C, 0x20}),
                ev(0, {0xD1, 0x31}), ev(1, {0x32}), ev(1, {0xC2, 0x7F}), EOT}),
         {{0, msg(0xC0, 0x05)},
          {0, msg(0xD0, 0x30)},
          {0, msg(0xB0, 0x07, 0x64)},
          {0, msg(0xA0, 0x3C, 0x20)},
          {0, msg(0xD1, 0x31)},
          {4, msg(0xD1, 0x32)},
          {8, msg(0xC2, 0x7F)}}},
        {"system exclusive events are skipped by their length",
         track({ev(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}), ev(0, {0xF7, 0x03, 0x90, 0x3C, 0x40}),
                ev(2, {0x90, 0x3E, 0x40}), EOT}),
         {{8, msg(0x90, 0x3E, 0x40)}}},
        {"events after the end of track are not played",
         track({ev(0, {0x90, 0x3C, 0x40}), EOT, ev(0, {0x90, 0x3E, 0x40})}),
         {{0, msg(0x90, 0x3C, 0x40)}}},
        {"a track without an end-of-track event ends at its last byte",
         track({ev(0, {0x90, 0x3C, 0x40}), ev(8, {0x80, 0x3C, 0x00})}),
         {{0, msg(0x90, 0x3C, 0x40)}, {32, msg(0x80, 0x3C, 0x00)}}},
        {"an event cut by the track's end is not sent",
         track({ev(0, {0x90, 0x3C, 0x40}), ev(4, {0x80, 0x3C})}),
         {{0, msg(0x90, 0x3C, 0x40)}}},
        {"a delta cut by the track's end ends it",
         track({ev(0, {0x90, 0x3C, 0x40}), {0x81}}),
         {{0, msg(0x90, 0x3C, 0x40)}}},
        {"a meta event longer than the rest of the track ends it",
         track({ev(0, {0x90, 0x3C, 0x40}), ev(0, {0xFF, 0x01, 0x10, 0x41, 0x42})}),
         {{0, msg(0x90, 0x3C, 0x40)}}},
        {"a system exclusive event longer than the rest of the track ends it", track({ev(0, {0xF0, 0x7F, 0x01})}), {}},
        {"an empty track", {}, {}},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({c.track});
        rig.playOnce(0);
        EXPECT_LE(rig.timer.pending(), 1u);
        EXPECT_TRUE(rig.timer.runUntilIdle());
        EXPECT_EQ(rig.sent(), c.sent);
        ASSERT_EQ(rig.notices(), 1u);
        EXPECT_EQ(rig.window.notices()[0].msg, ENDOFPLAY);
        EXPECT_EQ(rig.window.notices()[0].wParam, 0u);
        EXPECT_EQ(rig.window.notices()[0].lParam, 0);
        for (const auto& s : rig.sent())
            EXPECT_NE(s.second, POISONMSG) << "read past the track";
    }
}

TEST(Player, OneCallbackSendsEverythingDueAndArmsOneTimerForTheNextDelta)
{
    Rig rig({track({ev(0, {0x90, 0x3C, 0x40}), ev(0, {0x90, 0x40, 0x40}), ev(7, {0x80, 0x3C, 0x00}),
                    ev(0, {0x80, 0x40, 0x00}), ev(3, {0x90, 0x3C, 0x40}), EOT})});
    // Both notes at delta 0 leave in the direct call, which then arms 7 ticks times 4, or 28 ms.
    // The callback at 28 sends the two releases and arms 3 times 4, or 12.
    rig.playOnce(0);
    EXPECT_EQ(rig.midi.messages(), (std::vector<uint32_t>{msg(0x90, 0x3C, 0x40), msg(0x90, 0x40, 0x40)}));
    EXPECT_EQ(rig.armed(), (std::vector<uint16_t>{28}));
    EXPECT_EQ(rig.timer.arms[0].resolution, 1);
    rig.timer.runFor(28);
    EXPECT_EQ(rig.midi.messages().size(), 4u);
    EXPECT_EQ(rig.armed(), (std::vector<uint16_t>{28, 12}));
    EXPECT_EQ(rig.notices(), 0u);
    rig.timer.runUntilIdle();
    EXPECT_EQ(rig.notices(), 1u);
}

TEST(Player, SplitsDelaysLongerThanOneTimerIntoArmsThatAddUp)
{
    // A timer delay has 16 bits, so 65535 ms is the longest. 16383 ticks are 65532 ms and fit;
    // 16384 are 65536, one too many, so a second timer of 1 ms follows; 100000 are 400000, six
    // full timers and 6790.
    const struct {
        uint32_t ticks;
        std::vector<uint16_t> arms;
    } cases[] = {
        {16383, {65532}},
        {16384, {65535, 1}},
        {20000, {65535, 14465}},
        {100000, {65535, 65535, 65535, 65535, 65535, 65535, 6790}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        Rig rig({track({ev(0, {0x90, 0x3C, 0x40}), ev(c.ticks, {0x80, 0x3C, 0x00}), EOT})});
        rig.playOnce(0);
        rig.timer.runUntilIdle();
        EXPECT_EQ(rig.armed(), c.arms);
        EXPECT_EQ(rig.sent(), (Timeline{{0, msg(0x90, 0x3C, 0x40)}, {uint64_t(c.ticks) * 4, msg(0x80, 0x3C, 0x00)}}));
        EXPECT_EQ(rig.notices(), 1u);
    }
}

// Track 0 the tempo map, 1 and 2 the body, 3 the opening, 4 the closing; each track's
// notes tell which one is playing.
std::vector<Bytes> soundtrack()
{
    // With five tracks the body is 1 and 2. Track 2 mixes channels 0, 1, 9 and 15, a key pressure
    // message and the high note 0x7A, for the transposition test.
    return {
        track({ev(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}), EOT}),
        track({ev(0, {0x90, 0x41, 0x40}), ev(10, {0x80, 0x41, 0x00}), EOT}),  // 40 ms
        track({ev(0, {0x90, 0x42, 0x40}), ev(0, {0x99, 0x24, 0x40}), ev(0, {0x9F, 0x30, 0x40}),
               ev(0, {0xA0, 0x42, 0x10}), ev(0, {0x91, 0x7A, 0x40}), ev(10, {0x80, 0x42, 0x00}), EOT}),  // 40 ms
        track({ev(0, {0x90, 0x30, 0x40}), ev(25, {0x80, 0x30, 0x00}), EOT}),                             // 100 ms
        track({ev(0, {0x90, 0x50, 0x40}), ev(5, {0x80, 0x50, 0x00}), EOT}),                              // 20 ms
    };
}

const uint32_t OPEN_ON = msg(0x90, 0x30, 0x40), OPEN_OFF = msg(0x80, 0x30, 0x00);
const uint32_t A_ON = msg(0x90, 0x41, 0x40), A_OFF = msg(0x80, 0x41, 0x00);
const uint32_t CLOSE_ON = msg(0x90, 0x50, 0x40), CLOSE_OFF = msg(0x80, 0x50, 0x00);

// The opening runs from 0 to 100 and the stop is asked at 50. The opening is not cut, and the
// closing track takes the place of the requested body track from 100 to 120. The clock is brought
// to 119 and then to 120 to pin the notice to the last event's millisecond.
TEST(PlayerStop, FinishesTheCurrentTrackThenPlaysTheClosingTrackOnceThenNotifies)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 1;
    rig.start(3);
    rig.timer.runFor(50);
    rig.halt();
    rig.timer.runFor(69);
    EXPECT_EQ(rig.notices(), 0u);
    rig.timer.runFor(1);
    EXPECT_EQ(rig.notices(), 1u);
    EXPECT_TRUE(rig.timer.runUntilIdle(100000));
    EXPECT_EQ(rig.notices(), 1u);
    EXPECT_EQ(rig.sent(), (Timeline{{0, OPEN_ON}, {100, OPEN_OFF}, {100, CLOSE_ON}, {120, CLOSE_OFF}}));
    EXPECT_EQ(rig.rec.tp_quit.load(), QUITASKED | QUITCLOSING);
}

TEST(PlayerStop, BodyTracksFollowUntilAStopIsAsked)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 1;
    // The request stays at 1, so track 1 is played again each time it ends. The stop at 200 falls
    // in its third run, from 180 to 220, which is finished before the closing track.
    rig.start(3);
    rig.timer.runFor(200);
    rig.halt();
    rig.timer.runUntilIdle();
    EXPECT_EQ(rig.sent(), (Timeline{{0, OPEN_ON},
                                    {100, OPEN_OFF},
                                    {100, A_ON},
                                    {140, A_OFF},
                                    {140, A_ON},
                                    {180, A_OFF},
                                    {180, A_ON},
                                    {220, A_OFF},
                                    {220, CLOSE_ON},
                                    {240, CLOSE_OFF}}));
    EXPECT_EQ(rig.notices(), 1u);
}

TEST(PlayerStop, ClearingTheStopDuringTheClosingTrackResumesTheBodyTracks)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 1;
    rig.start(3);
    rig.timer.runFor(50);
    rig.halt();
    rig.timer.runFor(60);  // 110: the closing track is under way
    EXPECT_EQ(rig.rec.tp_quit.load(), QUITASKED | QUITCLOSING);
    // Clears both bits. The closing track still plays to its end at 120, but what follows is a
    // body track and no notice; the later stop at 170 brings the closing track a second time.
    rig.rec.tp_quit = 0;
    rig.timer.runFor(60);  // 170
    rig.halt();
    rig.timer.runUntilIdle();
    EXPECT_EQ(rig.sent(), (Timeline{{0, OPEN_ON},
                                    {100, OPEN_OFF},
                                    {100, CLOSE_ON},
                                    {120, CLOSE_OFF},
                                    {120, A_ON},
                                    {160, A_OFF},
                                    {160, A_ON},
                                    {200, A_OFF},
                                    {200, CLOSE_ON},
                                    {220, CLOSE_OFF}}));
    EXPECT_EQ(rig.notices(), 1u);
}

// The transposition is taken when a body track starts and held until it ends. Track 2 starts at
// 100 with 12, so note 0x42 goes out as 0x4E, and its release at 140 is 0x4E too although the
// request has been 0 since 105; a release on another note would leave the first one sounding. Note
// 0x7A on channel 1 becomes 0x86.
TEST(PlayerTracks, BodyTrackTakesTheRequestedTranspositionExceptOnChannels9And15)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 2;
    rig.rec.tp_transreq = 12;
    rig.start(3);
    rig.timer.runFor(105);  // body track 2 under way, transposed
    rig.rec.tp_trackreq = 1;
    rig.rec.tp_transreq = 0;
    rig.timer.runFor(45);  // 150: body track 1 under way, as written
    // Asked in the middle of track 1, this reaches neither its release at 180 nor the closing
    // track.
    rig.rec.tp_transreq = 12;
    rig.halt();
    rig.timer.runUntilIdle();
    EXPECT_EQ(rig.sent(), (Timeline{{0, OPEN_ON},
                                    {100, OPEN_OFF},
                                    {100, msg(0x90, 0x4E, 0x40)},
                                    {100, msg(0x99, 0x24, 0x40)},
                                    {100, msg(0x9F, 0x30, 0x40)},
                                    {100, msg(0xA0, 0x4E, 0x10)},
                                    {100, msg(0x91, 0x86, 0x40)},  // past 127: low eight bits, unclamped
                                    {140, msg(0x80, 0x4E, 0x00)},
                                    {140, A_ON},
                                    {180, A_OFF},
                                    {180, CLOSE_ON},  // the closing track is never transposed
                                    {200, CLOSE_OFF}}));
}

TEST(PlayerTracks, ATimerThatCannotBeArmedEndsTheTrackAndTheNextStartsAtOnce)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 1;
    // The first timer, the opening's wait of 100 ms, is refused. The opening is given up without
    // its release and track 1 starts at 0 instead of 100.
    rig.timer.failArms = 1;
    rig.start(3);
    rig.halt();
    rig.timer.runUntilIdle();
    EXPECT_EQ(rig.sent(), (Timeline{{0, OPEN_ON}, {0, A_ON}, {40, A_OFF}, {40, CLOSE_ON}, {60, CLOSE_OFF}}));
    EXPECT_EQ(rig.notices(), 1u);
}

TEST(PlayerTracks, WithNoTimerAtAllThePlayerStopsInsteadOfSpinning)
{
    Rig rig(soundtrack());
    rig.rec.tp_trackreq = 1;
    // Far more refusals than one call should use. Each track would end at once and lead to the
    // next inside the direct call, so start returns only because the player gives up and posts the
    // notice.
    rig.timer.failArms = 1000000;
    rig.start(3);
    EXPECT_EQ(rig.notices(), 1u);
    EXPECT_EQ(rig.timer.pending(), 0u);
}

TEST(PlayerTracks, TracksThatPlayNoTimeWaitATickBetweenThemInsteadOfSpinning)
{
    // Each track holds nothing but its end, so following one with the next would go round without
    // end if no time passed between them.
    Rig rig({EOT, EOT, EOT, EOT, EOT});
    rig.rec.tp_trackreq = 1;
    rig.start(3);  // returns: the program's thread is not held
    EXPECT_EQ(rig.timer.pending(), 1u);
    rig.timer.runFor(100);
    std::vector<uint16_t> arms = rig.armed();
    // One wait armed in start and at most 25 more in 100 ms, at 4 ms each.
    EXPECT_LE(arms.size(), 26u);
    for (uint16_t d : arms)
        EXPECT_EQ(d, 4);
    rig.halt();
    EXPECT_TRUE(rig.timer.runUntilIdle(1000));
    EXPECT_EQ(rig.notices(), 1u);
}

// 800 note-ons one tick apart.
Bytes oneTickSteps(int n)
{
    // The first event has delta 0, so n events take n - 1 waits. The mask keeps the note within
    // the seven bits of a data byte.
    Bytes t;
    for (int i = 0; i < n; ++i) {
        Bytes e = ev(i == 0 ? 0 : 1, {0x90, uint8_t(i & 0x7F), 0x40});
        t.insert(t.end(), e.begin(), e.end());
    }
    t.insert(t.end(), EOT.begin(), EOT.end());
    return t;
}

TEST(PlayerTiming, EachDelayIsArmedAgainstItsDueTimeSoLateCallbacksDoNotAddUp)
{
    // Lateness stays below the 4 ms of a tick, so the shortened wait is still positive. With 3,
    // event 1 is due at 4 and goes out at 7; event 2 is due at 8, so its timer is armed with 1.
    for (uint64_t late : {0u, 1u, 3u}) {
        SCOPED_TRACE(late);
        Rig rig({EOT, oneTickSteps(800), EOT, EOT});
        rig.timer.lateBy = late;
        rig.playOnce(1);
        ASSERT_TRUE(rig.timer.runUntilIdle(100000));
        const Timeline sent = rig.sent();
        ASSERT_EQ(sent.size(), 800u);
        // Event k is due at 4k ms; it goes out no earlier, and no later than one
        // callback's lateness, however many late callbacks came before it.
        for (size_t k = 0; k < sent.size(); ++k) {
            ASSERT_GE(sent[k].first, 4 * k) << k;
            ASSERT_LE(sent[k].first, 4 * k + late) << k;
        }
        // Each timer after a late callback waits that much less.
        const std::vector<uint16_t> arms = rig.armed();
        ASSERT_EQ(arms.size(), 799u);
        EXPECT_EQ(arms[0], 4);
        for (size_t i = 1; i < arms.size(); ++i)
            ASSERT_EQ(arms[i], 4 - late) << i;
        EXPECT_EQ(rig.notices(), 1u);
    }
}

TEST(PlayerTiming, TheEndOfPlayWaitsForTheNotesStillSoundingTwoSecondsAtMost)
{
    // noticeFrom and noticeBy are clock times. The last event comes at 100 ticks, 400 ms: with 130
    // ms of sound the notice may come from 530, and with 100000 ms it comes at the two-second
    // limit, from 2400. The upper bounds leave 30 and 20 ms to spare.
    struct Case {
        uint64_t soundsFor;  // after the last event
        uint64_t noticeFrom, noticeBy;
    } cases[] = {{0, 400, 400}, {130, 530, 560}, {100000, 2400, 2420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.soundsFor);
        // One note of 100 ticks, then the end of the track.
        Rig rig({EOT, track({ev(0, {0x90, 60, 100}), ev(100, {0x80, 60, 0}), EOT}), EOT, EOT});
        rig.midi.soundsUntil = 400 + c.soundsFor;
        rig.playOnce(1);
        // Steps of 1 ms make now() the time of the notice. The check on pending ends the loop if
        // the player stops without posting one.
        while (rig.notices() == 0 && rig.timer.pending() > 0)
            rig.timer.runFor(1);
        ASSERT_EQ(rig.notices(), 1u);
        EXPECT_GE(rig.timer.now(), c.noticeFrom);
        EXPECT_LE(rig.timer.now(), c.noticeBy);
        EXPECT_EQ(rig.timer.pending(), 0u);
        EXPECT_EQ(rig.sent().size(), 2u);
    }
}

TEST(PlayerTiming, StartDuringTheReleaseGoesOnWithABodyTrack)
{
    Rig rig({EOT, track({ev(0, {0x90, 60, 100}), ev(100, {0x80, 60, 0}), EOT}),
             track({ev(0, {0x90, 62, 100}), ev(10, {0x80, 62, 0}), EOT}), EOT});
    rig.midi.soundsUntil = 100000;
    rig.rec.tp_trackreq = 2;
    rig.playOnce(1);
    // The last event was at 400 and the two-second limit is at 2400, so 500 falls within the wait.
    rig.timer.runFor(500);
    ASSERT_EQ(rig.notices(), 0u);  // ringing out
    rig.rec.tp_quit = 0;           // Start again
    rig.timer.runFor(100);
    EXPECT_EQ(rig.notices(), 0u);
    const Timeline sent = rig.sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[2].second, msg(0x90, 62, 100));
    rig.halt();
    // Silence from here on, so the second end of play has no release to wait for.
    rig.midi.soundsUntil = 0;
    EXPECT_TRUE(rig.timer.runUntilIdle(100000));
    EXPECT_EQ(rig.notices(), 1u);
}

}  // namespace
