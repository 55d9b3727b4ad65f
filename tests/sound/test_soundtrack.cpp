// The program's side of the soundtrack on the recording services: the start-up MIDI
// test, loading, Start, halt, the end-of-play notice, closing while playing, and the
// track choice after each generation.
#include <gtest/gtest.h>

#include "engine/randtab.h"
#include "platform/generationwatch.h"
#include "platform/messages.h"
#include "platform/shellhooks.h"
#include "sound/midifile.h"
#include "sound/soundtrack.h"
#include "soundfixture.h"
#include "world/turn.h"

namespace {

// Gives each test a soundtrack created on the recording window, MIDI device and virtual clock.
// Creation already opens and closes the output once for the start-up test, so a test that starts
// playing expects opens() to be 2. Time moves only when a test runs the timer, so playing, halting
// and the notice happen at chosen moments.
class Soundtrack : public ::testing::Test {
protected:
    VirtualClockTimer timer;
    RecordingMidiDevice midi{&timer};
    RecordingNoticeWindow window;
    RecordingMessageSink sink;
    CountingShellHooks hooks;

    void SetUp() override
    {
        setShellHooks(&hooks);
        ASSERT_TRUE(soundtrackCreate(&window));
    }
    void TearDown() override
    {
        // A test may end while still playing. The halt only asks for a stop, the clock must then
        // run for the player to reach its end, and handling the notice clears soundPlaying;
        // destroying comes after that.
        if (soundPlaying) {
            soundtrackHalt();
            timer.runUntilIdle();
            soundtrackEndOfPlay();
        }
        soundtrackDestroy();
        // These are globals that outlive the fixture, so a test that leaves them set would change
        // the next one.
        haveMIDI = False;
        closeplay = 0;
        setShellHooks(nullptr);
    }

    // What the window's queue does with the notices: handles each one once.
    Boolean handleNotices()
    {
        Boolean close = False;
        // The bound is read once and handled keeps its place between calls, so a later call takes
        // only newer notices. The result is that of the last one handled, False when there was
        // none.
        for (size_t n = window.notices().size(); handled < n; ++handled)
            close = soundtrackEndOfPlay();
        return close;
    }
    void load(const std::string& name) { ASSERT_TRUE(loadSoundtrack(fixture(name).c_str())); }
    size_t handled = 0;
};

// The opening of suite.mid: program change and a chord on channel 2, released 60 ticks later.
const std::vector<uint32_t> OPENING_START = {0x30C2, 0x643792, 0x643B92, 0x643E92};
// A message holds the status in its low byte, then the two data bytes: 0x5A3093 is status 0x93,
// note 0x30, velocity 0x5A, and 0x003083 releases the same note.
const uint32_t CLOSING_ON = 0x5A3093, CLOSING_OFF = 0x003083;

TEST_F(Soundtrack, StartupTestFindsWhetherAnOutputOpens)
{
    EXPECT_EQ(haveMIDI, True);
    EXPECT_EQ(midi.opens(), 1);
    EXPECT_EQ(midi.closes(), 1);
    soundtrackDestroy();
    haveMIDI = False;
    midi.available = false;
    ASSERT_TRUE(soundtrackCreate(&window));
    EXPECT_EQ(haveMIDI, False);
}

TEST_F(Soundtrack, LoadReportsWhatWentWrongAndKeepsOnlyAWholeSoundtrack)
{
    // The cases share one state and their order matters: the missing and the short file each
    // follow a good load, so the checks on a failure also show that the earlier soundtrack was
    // dropped.
    struct {
        std::string path;
        Boolean loaded;
        std::vector<std::string> messages;
    } cases[] = {
        {fixture("suite.mid"), True, {}},
        {fixture("no-such-file.mid"), False, {"Soundtrack file open failed"}},
        {fixture("suite.mid"), True, {}},
        {fixture("short.mid"),
         False,
         {"Soundtrack load failed: 3 tracks: a soundtrack needs at least 4 (track 0 the tempo map, then the body "
          "tracks, the opening and the closing)."}},
        {writeTemp("notmidi.mid", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}),
         False,
         {"Soundtrack load failed: not a MIDI file (it does not begin with MThd)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sink.clear();
        hooks.slapdashCalls = 0;
        EXPECT_EQ(loadSoundtrack(c.path.c_str()), c.loaded);
        EXPECT_EQ(sink.messages(), c.messages);
        EXPECT_EQ(soundPlay, c.loaded);
        EXPECT_EQ(hooks.slapdashCalls, c.loaded ? 1 : 0);
        if (c.loaded) {
            // suite.mid has tracks 0 to 5: the tempo map, body tracks 1 to 3, the opening and the
            // closing. The record points at the program's own tables rather than at copies.
            EXPECT_EQ(tp->tp_ntracks, 6);
            EXPECT_EQ(tp->tp_tracktab, tracktab);
            EXPECT_EQ(tp->tp_tracklen, tracklen);
        } else {
            EXPECT_EQ(mh.ntrks, 0);  // a soundtrack loaded before is gone too
            EXPECT_EQ(tracktab[0], nullptr);
        }
    }
    closeSoundtrack();
    EXPECT_EQ(soundPlay, False);
    EXPECT_EQ(tracktab[0], nullptr);
}

TEST_F(Soundtrack, StartPlaysTheOpeningAndHaltEndsAfterTheClosingTrack)
{
    load("suite.mid");
    EXPECT_TRUE(soundtrackStart());
    EXPECT_EQ(soundPlaying, True);
    EXPECT_EQ(midi.opens(), 2);
    EXPECT_EQ(timer.periodDepth, 1);
    EXPECT_NE(generationWatcher(GenerationEvent::GenerationMade), nullptr);
    EXPECT_EQ(midi.messages(), OPENING_START);  // sent before Start returned
    EXPECT_EQ(timer.pending(), 1u);

    timer.runFor(1000);
    soundtrackHalt();
    EXPECT_EQ(tp->tp_quit.load() & QUITASKED, QUITASKED);
    EXPECT_TRUE(timer.runUntilIdle());
    ASSERT_EQ(window.notices().size(), 1u);
    EXPECT_EQ(window.notices()[0].msg, ENDOFPLAY);
    EXPECT_EQ(soundPlaying, True);  // until the notice is handled
    std::vector<uint32_t> m = midi.messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[m.size() - 2], CLOSING_ON);
    EXPECT_EQ(m.back(), CLOSING_OFF);

    EXPECT_EQ(handleNotices(), False);
    EXPECT_EQ(soundPlaying, False);
    EXPECT_EQ(timer.periodDepth, 0);
    EXPECT_EQ(midi.closes(), midi.opens());
    EXPECT_EQ(generationWatcher(GenerationEvent::GenerationMade), nullptr);
    EXPECT_EQ(soundPlay, True);  // still loaded: the next Start plays it again
}

TEST_F(Soundtrack, StartWhileStoppingKeepsPlayingWithoutReopeningTheOutput)
{
    load("suite.mid");
    ASSERT_TRUE(soundtrackStart());
    timer.runFor(100);
    soundtrackHalt();
    EXPECT_TRUE(soundtrackStart());
    // Start during a stop takes the request back; the unchanged counts of opens and period calls
    // show that the running player is kept.
    EXPECT_EQ(tp->tp_quit.load(), 0);
    EXPECT_EQ(midi.opens(), 2);
    EXPECT_EQ(timer.periodCalls, 1);
    timer.runFor(60000);  // body tracks go on
    EXPECT_EQ(window.notices().size(), 0u);
    soundtrackHalt();
    timer.runUntilIdle();
    EXPECT_EQ(window.notices().size(), 1u);
    handleNotices();
    EXPECT_EQ(midi.closes(), midi.opens());
}

TEST_F(Soundtrack, StartWithoutAnOutputReportsItAndPlaysNothing)
{
    load("suite.mid");
    // The device goes away only after creation, so haveMIDI is still True and it is the open in
    // Start that fails.
    midi.available = false;
    EXPECT_FALSE(soundtrackStart());
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"MIDI output open failed"});
    EXPECT_EQ(soundPlaying, False);
    EXPECT_EQ(generationWatcher(GenerationEvent::GenerationMade), nullptr);
    EXPECT_EQ(timer.periodCalls, 0);
    EXPECT_EQ(timer.pending(), 0u);
}

TEST_F(Soundtrack, StartWithoutASoundtrackIsSilent)
{
    EXPECT_TRUE(soundtrackStart());
    EXPECT_EQ(soundPlaying, False);
    EXPECT_EQ(midi.opens(), 1);
}

TEST_F(Soundtrack, ClosingWhilePlayingWaitsForTheNotice)
{
    EXPECT_FALSE(soundtrackCloseRequest());  // nothing plays: close at once
    load("suite.mid");
    ASSERT_TRUE(soundtrackStart());
    timer.runFor(100);
    // True tells the window to stay open: the request has set closeplay and asked for a stop, and
    // the handler of the notice later answers True to let it close.
    EXPECT_TRUE(soundtrackCloseRequest());
    EXPECT_EQ(closeplay, 1);
    EXPECT_EQ(tp->tp_quit.load() & QUITASKED, QUITASKED);
    EXPECT_TRUE(soundtrackCloseRequest());  // a second request changes nothing
    EXPECT_EQ(midi.opens(), 2);
    timer.runUntilIdle();
    ASSERT_EQ(window.notices().size(), 1u);
    EXPECT_EQ(handleNotices(), True);  // now the window closes
    EXPECT_FALSE(soundtrackCloseRequest());
}

TEST_F(Soundtrack, LoadAndCloseWaitWhileThePlayerRuns)
{
    load("suite.mid");
    ASSERT_TRUE(soundtrackStart());
    // Both calls are refused during play, because the record the player reads points into these
    // very track tables.
    closeSoundtrack();
    EXPECT_FALSE(loadSoundtrack(fixture("suite.mid").c_str()));
    EXPECT_EQ(soundPlay, True);
    EXPECT_NE(tracktab[0], nullptr);
}

TEST_F(Soundtrack, TrackChoiceDrawsABodyTrackAndAnOctave)
{
    // srandom(1) yields 2078917053, 143302914, 1027100827, ...; with six tracks the first
    // draw picks 1 + (2078917053 mod 3) = 1, the even second one an octave up.
    load("suite.mid");
    ASSERT_TRUE(soundtrackStart());
    kineta::srandom(1);
    soundtrackTrackChoice();
    EXPECT_EQ(tp->tp_trackreq.load(), 1);
    EXPECT_EQ(tp->tp_transreq.load(), 12);
    soundtrackTrackChoice();
    // Each choice uses two draws, one for the track and one for the octave, so this is the third
    // number: 1027100827 mod 3 is 1, which gives track 2.
    EXPECT_EQ(tp->tp_trackreq.load(), 1 + int(1027100827u % 3));

    bool seen[4] = {}, octave[2] = {};
    for (int i = 0; i < 300; ++i) {
        soundtrackTrackChoice();
        int r = tp->tp_trackreq.load();
        int t = tp->tp_transreq.load();
        ASSERT_TRUE(r >= 1 && r <= 3) << r;
        ASSERT_TRUE(t == 0 || t == 12) << t;
        seen[r] = true;
        octave[t / 12] = true;
    }
    EXPECT_TRUE(seen[1] && seen[2] && seen[3]);
    EXPECT_TRUE(octave[0] && octave[1]);
}

TEST_F(Soundtrack, TrackChoiceWithFourTracksAlwaysPicksTrackOne)
{
    // With four tracks only track 1 is a body track, so the choice is 1 + (draw mod 1), which is 1
    // for any draw.
    std::vector<Bytes> tracks(4, cat({ev(0, {0x90, 0x3C, 0x40}), ev(100, {0x80, 0x3C, 0x00}), EOT}));
    ASSERT_TRUE(loadSoundtrack(writeTemp("four.mid", smf(tracks)).c_str()));
    ASSERT_TRUE(soundtrackStart());
    for (int i = 0; i < 100; ++i) {
        // Reset each round so that a 1 left from the round before cannot pass for a new choice.
        tp->tp_trackreq = 0;
        soundtrackTrackChoice();
        ASSERT_EQ(tp->tp_trackreq.load(), 1);
    }
}

TEST_F(Soundtrack, TrackChoiceRunsOnlyWhilePlaying)
{
    load("suite.mid");
    // A value no choice can produce, so finding it again shows that nothing was chosen.
    tp->tp_trackreq = -7;
    soundtrackTrackChoice();
    EXPECT_EQ(tp->tp_trackreq.load(), -7);
    ASSERT_TRUE(soundtrackStart());
    turn();  // the generation step makes the choice through its seam
    EXPECT_GE(tp->tp_trackreq.load(), 1);
    EXPECT_LE(tp->tp_trackreq.load(), 3);
}

}  // namespace
