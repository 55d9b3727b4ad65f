// kineta-cli against hostile and careless files: every failed load fails its command,
// info reads only what a file holds and knows logs and movies, text from files reaches the
// terminal escaped and JSON stays valid UTF-8, and saves past the file-size limit fail
// with their message instead of ending the tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rules/rule.h"

namespace {

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one look
// alike to the checks. Binary mode keeps the bytes exact.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are written out before the next command starts.
void spit(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the word, adds an escaped quote and reopens: it's becomes 'it'\''s'. The result can be
// quoted again, as run does with its whole command.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The caller must make sure that at + 3 lies inside the string. Each char goes through uint8_t
// first, as a signed char such as 0xF0 would otherwise spread its sign over the higher bytes.
uint32_t le32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// Overwrites four bytes in place, lowest first, and leaves the length alone, so offsets stored
// elsewhere in the file keep their meaning.
void putLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

struct Result {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

class CliFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kineta-cli-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + quote(dir)).c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the tool in the scratch folder; limits are shell commands run first ("ulimit -f 16").
    Result run(const std::vector<std::string>& args, const std::string& limits = "") const
    {
        // The cd lets tests use bare file names, and the && chain keeps the tool from running if
        // the cd or a limit fails. Limits set in this shell pass on to the tool, which exec puts
        // in the shell's place.
        std::string cmd = "cd " + quote(dir) + " && ";
        if (!limits.empty())
            cmd += limits + " && ";
        cmd += "exec " + quote(KINETA_CLI);
        for (const std::string& a : args)
            cmd += " " + quote(a);
        // Each run overwrites .out and .err, so a snippet that reads .out must come before the
        // next run. The empty input keeps the tool from waiting on a terminal.
        cmd += " >" + quote(path(".out")) + " 2>" + quote(path(".err")) + " </dev/null";
        const int raw = std::system(("sh -c " + quote(cmd)).c_str());
        // A shell that did not exit normally gives -1, which matches no status the tests expect.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path(".out")), slurp(path(".err"))};
    }

    // A saved experiment of the rule n(3323) and the seeded world.
    std::string experiment(const std::string& name) const
    {
        // EXPECT and not ASSERT, because the fatal checks return without a value and work only in
        // void functions. The same holds in python below.
        EXPECT_EQ(run({"--seed", "3", "--rule", "n(3323)", "--save-experiment", name}).status, 0);
        return slurp(path(name));
    }

    // Runs a Python snippet with Debian's interpreter; its standard output.
    std::string python(const std::string& code) const
    {
        spit(path(".py"), code);
        // The snippet's output goes to .pyout, which leaves the tool's .out untouched for it to
        // read. Errors go there too, so a failed snippet shows its traceback in the test message.
        const std::string cmd = "cd " + quote(dir) + " && /usr/bin/python3 .py >.pyout 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(path(".pyout"));
        return slurp(path(".pyout"));
    }

    std::string dir;
};

}  // namespace

TEST_F(CliFiles, RuleNamesWithBracketsAreFilesWhenTheyExistAndFoldersAreNoRules)
{
    ASSERT_EQ(run({"--rule", "n(3323)", "--save-rule", "life (1).jc"}).status, 0);
    ASSERT_EQ(::mkdir(path("Rules (old)").c_str(), 0755), 0);
    ASSERT_EQ(run({"--rule", "n(3323)", "--save-rule", "Rules (old)/life.jc"}).status, 0);
    for (const char* name : {"life (1).jc", "Rules (old)/life.jc"}) {
        SCOPED_TRACE(name);
        Result r = run({"--rule", name, "--save-rule", "copy.jc"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(path("copy.jc")), slurp(path("life (1).jc")));
    }
    Result folder = run({"--rule", "Rules (old)"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("kineta-cli: Cannot open rule definition file.\nkineta-cli: Rules (old): is a folder\n"),
              std::string::npos)
        << folder.err;
    EXPECT_EQ(folder.err.find("ILLOP"), std::string::npos);
    Result neither = run({"--rule", "q(zz)"});
    EXPECT_EQ(neither.status, 1);
    EXPECT_NE(neither.err.find("is not an algorithmic rule that can be built"), std::string::npos) << neither.err;
}

// A load that fails inside --rule fails --rule, as the same file does through --pattern.
TEST_F(CliFiles, AFailedLoadInsideARuleFailsTheCommand)
{
    const std::string exp = experiment("good.jc");
    const uint32_t P = le32(exp, 1), Q = le32(exp, 6);
    ASSERT_LT(P, Q);
    std::string badPattern = exp.substr(0, P) + "1 2 zz\r\n";
    putLe32(badPattern, 6, 0);
    std::string badPalette = exp.substr(0, Q) + "9\r\n";
    // A rule that asks for a pattern file beside it, which has a bad group.
    std::string requesting = exp.substr(0, P);
    putLe32(requesting, 1, 0);
    putLe32(requesting, 6, 0);
    requesting = std::string(1, char(RSPAT)) +
                 "\x03"
                 "bad" +
                 requesting;
    spit(path("bad.jcp"), "*3,1 64397;0\r\n");
    spit(path("pattern.jc"), badPattern);
    spit(path("palette.jc"), badPalette);
    spit(path("requesting.jc"), requesting);

    struct Case {
        const char* file;
        const char* said;
    };
    for (Case c :
         {Case{"pattern.jc", "Illegal value"}, Case{"palette.jc", "Incorrect format code in colour palette file."},
          Case{"requesting.jc", "Illegal group"}}) {
        SCOPED_TRACE(c.file);
        Result r = run({"--rule", c.file, "--save-rule", "after.jc"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--rule " + std::string(c.file) + " failed; stopping"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << "an empty line in: " << r.err;
    }
    Result good = run({"--rule", "good.jc"});
    EXPECT_EQ(good.status, 0) << good.err;
}

TEST_F(CliFiles, InfoReadsNoMoreThanTheFileHoldsAndSaysWhatItDoesNotKnow)
{
    // The rule part of an experiment alone, its pattern said to start near 2 GiB.
    const std::string exp = experiment("exp.jc");
    std::string huge = exp.substr(0, le32(exp, 1));
    putLe32(huge, 1, 0x7FFFFFF0);
    putLe32(huge, 6, 0);
    spit(path("huge.jc"), huge);
    // Far less memory than the offset would take (an address-sanitized tool reserves more
    // address space than any such limit at its start, so it runs without one).
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 600000";
#endif
    Result r = run({"info", "huge.jc"}, limit);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("outside the file"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("offset 2147483632 lies outside the file (" + std::to_string(huge.size()) + " bytes)"),
              std::string::npos)
        << r.err;

    spit(path("notes.txt"), "Nothing this program wrote.\n");
    spit(path("bad.bmp"), "BM" + std::string(60, '\x7f'));
    ASSERT_EQ(::mkfifo(path("pipe.mid").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(path("folder.jc").c_str(), 0755), 0);
    struct Case {
        const char* file;
        const char* said;
    };
    for (Case c : {Case{"notes.txt", "is not a file this program knows"}, Case{"pipe.mid", "is not a regular file"},
                   Case{"folder.jc", "is a folder"}, Case{"bad.bmp", "Cannot load Windows bitmap file bad.bmp: "}}) {
        SCOPED_TRACE(c.file);
        Result k = run({"info", c.file});
        EXPECT_EQ(k.status, 1);
        EXPECT_EQ(k.out.find("states"), std::string::npos) << "no world described: " << k.out;
        EXPECT_NE(k.err.find(c.said), std::string::npos) << k.err;
    }
}

TEST_F(CliFiles, InfoDescribesPopulationLogs)
{
    ASSERT_EQ(run({"--rule", "n(3323)", "--log", "pop.jch", "-n", "7", "--dump-population", "--step",
                   "--dump-population", "--close-log"})
                  .status,
              0);
    const std::string log = slurp(path("pop.jch"));
    ASSERT_GT(log.size(), 24u);
    const size_t records = (log.size() - 24) / 532;
    Result r = run({"info", "pop.jch", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string facts = python(
        "import json\nd = json.load(open('.out', 'rb'))\n"
        "print(d['kind'], d['records'], d['rule'], d['first generation'], d['last generation'])\n");
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(facts, "population log 2 ['NLUKY-0-3-3-2-3'] 7 8\n");

    spit(path("cut.jch"), log.substr(0, log.size() - 100));
    Result cut = run({"info", "cut.jch"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_NE(cut.out.find(std::to_string(records - 1)), std::string::npos) << cut.out;
    EXPECT_NE(cut.err.find("partial record (432 bytes)"), std::string::npos) << cut.err;
}

// The movie facts info prints agree with what ffprobe finds in the same file.
TEST_F(CliFiles, InfoDescribesMoviesAsFfprobeSeesThem)
{
    ASSERT_EQ(run({"--seed", "5", "--rule", "n(3323)", "--movie", "m.avi", "-n", "6", "--movie-stop"}).status, 0);
    Result r = run({"info", "m.avi", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // ffprobe counts frames by reading them all, not by trusting the header. If it fails,
    // check=True raises and the snippet ends with an error.
    const std::string verdict = python(
        "import json, subprocess\n"
        "ours = json.load(open('.out', 'rb'))\n"
        "probe = json.loads(subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0',\n"
        "    '-show_entries', 'stream=width,height,r_frame_rate,nb_read_frames,codec_tag_string:format=duration',\n"
        "    '-of', 'json', 'm.avi'], capture_output=True, check=True).stdout)\n"
        "s = probe['streams'][0]\n"
        "num, den = (int(x) for x in s['r_frame_rate'].split('/'))\n"
        "checks = [ours['kind'] == 'movie', ours['width'] == s['width'], ours['height'] == s['height'],\n"
        "    ours['frames'] == int(s['nb_read_frames']), abs(ours['frame rate'] - num / den) < 1e-6,\n"
        "    ours['codec'] == s['codec_tag_string'], abs(ours['duration'] - float(probe['format']['duration'])) < 0.01,\n"
        "    ours['index'] != 'none']\n"
        "print(checks, ours, s, probe['format'])\n");
    // Only the leading list of checks is compared; the facts after it are for the failure message.
    // Without a bracket, npos + 1 wraps to 0 and the empty text fails the comparison.
    EXPECT_EQ(verdict.substr(0, verdict.find(']') + 1), "[True, True, True, True, True, True, True, True]") << verdict;
}

TEST_F(CliFiles, TextFromFilesIsEscapedAndJsonIsAlwaysUtf8)
{
    // A rule whose pattern request carries an escape sequence.
    const std::string exp = experiment("exp.jc");
    std::string rule = exp.substr(0, le32(exp, 1));
    putLe32(rule, 1, 0);
    putLe32(rule, 6, 0);
    spit(path("escape.jc"), std::string(1, char(RSPAT)) +
                                "\x07"
                                "a\x1b[31mb" +
                                rule);
    Result info = run({"info", "escape.jc"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("a\\x1b[31mb"), std::string::npos) << info.out;
    Result load = run({"--rule", "escape.jc"});
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.err.find("a\\x1b[31mb.jcp"), std::string::npos) << load.err;
    for (const Result* r : {&info, &load})
        EXPECT_EQ((r->out + r->err).find('\x1b'), std::string::npos) << "a raw escape byte reached the terminal";

    // C1 controls (CSI here), as a character of UTF-8 text and as a raw byte of other text.
    struct C1 {
        std::string request, shown;
    } c1s[] = {{"a\xc2\x9b"
                "31mb",
                "a\\u009b31mb"},
               {"a\x9b"
                "31mb\xe9",
                "a\\x9b31mb\xe9"}};
    for (const C1& c : c1s) {
        SCOPED_TRACE(c.shown);
        spit(path("c1.jc"), std::string(1, char(RSPAT)) + char(c.request.size()) + c.request + rule);
        Result i = run({"info", "c1.jc"});
        EXPECT_EQ(i.status, 0) << i.err;
        EXPECT_NE(i.out.find(c.shown), std::string::npos) << i.out;
        Result l = run({"--rule", "c1.jc"});
        EXPECT_NE(l.err.find(c.shown + ".jcp"), std::string::npos) << l.err;
        Result j = run({"info", "c1.jc", "--json"});
        for (const Result* r : {&i, &l, &j}) {
            EXPECT_EQ((r->out + r->err).find("\x9b"), std::string::npos) << "a raw C1 byte reached the terminal";
        }
        EXPECT_NE(j.out.find("\\u009b"), std::string::npos) << j.out;
    }
    // A name the file system gave (a glob, say), in every line that names it.
    Result named = run({"--pattern", "a\x1b[2J\xc2\x9b\x7f.jcp"});
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("kineta-cli: --pattern a\\x1b[2J\\u009b\\x7f.jcp failed; stopping\n"), std::string::npos)
        << named.err;
    for (char c : named.err)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte " << int(static_cast<unsigned char>(c));

    // Names that are not UTF-8, and one that is.
    for (const std::string& name : {std::string("caf\xe9.jcp"), std::string("gr\xc3\xbcn\x01.jcp")}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run({"--save-pattern", name}).status, 0);
        Result j = run({"info", name, "--json"});
        ASSERT_EQ(j.status, 0) << j.err;
        const std::string file = python("import json\nprint(ascii(json.load(open('.out', 'rb'))['file']))\n");
        EXPECT_EQ(file, name[0] == 'c' ? "'caf\\xe9.jcp'\n" : "'gr\\xfcn\\x01.jcp'\n");
    }
}

// A standard MIDI file of the given format and tracks, each track an end-of-track event.
std::string midiFile(int format, int tracks)
{
    std::string f = std::string("MThd\0\0\0\6", 8) + char(format >> 8) + char(format) + char(tracks >> 8) +
                    char(tracks) + std::string("\0\x60", 2);
    for (int t = 0; t < tracks; ++t)
        f += std::string("MTrk\0\0\0\4\0\xff\x2f\0", 12);
    return f;
}

// info on a MIDI file says why it cannot be a soundtrack, in the desktop program's words;
// the header's format field is not what decides.
TEST_F(CliFiles, InfoSaysWhyAMidiFileIsNoSoundtrack)
{
    struct Case {
        const char* file;
        std::string bytes;
        int status;
        const char* said;  // on standard error when refused, on standard output when described
    } cases[] = {
        {"one.mid", midiFile(0, 1), 1,
         "kineta-cli: Soundtrack load failed: a format-0 file of 1 track: a soundtrack needs at least 4 (track 0 "
         "the tempo map, then the body tracks, the opening and the closing).\n"},
        {"three.mid", midiFile(1, 3), 1, "kineta-cli: Soundtrack load failed: 3 tracks: a soundtrack needs at least 4"},
        {"many.mid", midiFile(1, 51), 1,
         "kineta-cli: Soundtrack load failed: 51 tracks: a soundtrack holds at most 50.\n"},
        {"text.mid", "not music", 1,
         "kineta-cli: Soundtrack load failed: not a MIDI file (it does not begin with MThd).\n"},
        {"zero.mid", midiFile(0, 4), 0,
         "track list:        0: 4 bytes (tempo map); 1: 4 bytes (body); 2: 4 bytes (opening); 3: 4 bytes (closing)\n"},
        {"fifty.mid", midiFile(0, 50), 0, "tracks:            50\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        spit(path(c.file), c.bytes);
        Result r = run({"info", c.file});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status ? r.err : r.out).find(c.said), std::string::npos) << r.out << r.err;
        if (c.status) {
            EXPECT_EQ(r.out.find("tracks"), std::string::npos) << r.out;
        }
    }
}

// The generation count is the program's own 64-bit number: a macrocell's #G past 2^31 and
// 2^32 runs on and is saved again; the population log, whose field holds 32 bits, gets
// the largest value it can hold.
TEST_F(CliFiles, GenerationCountsPast2To31RunOnAndAreSavedAgain)
{
    for (long long g : {2147483646LL, 3000000000LL, 4294967295LL, 1099511627776LL}) {
        SCOPED_TRACE(g);
        spit(path("far.mc"), "[M2] (test)\n#R B3/S23\n#G " + std::to_string(g) + "\n.*$..*$***$\n4 0 0 0 1\n");
        Result r = run({"--pattern", "far.mc", "-n", "3", "--step", "--step", "--save-pattern", "out.mc"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(slurp(path("out.mc")).find("\n#G " + std::to_string(g + 5) + "\n"), std::string::npos)
            << slurp(path("out.mc"));
    }
    spit(path("far.mc"), "[M2] (test)\n#R B3/S23\n#G 2147483646\n.*$..*$***$\n4 0 0 0 1\n");
    ASSERT_EQ(run({"--pattern", "far.mc", "--log", "p.jch", "--log-every", "1", "-n", "3", "--close-log"}).status, 0);
    const std::string log = slurp(path("p.jch"));
    ASSERT_EQ(log.size(), 24 + 4 * 532u);  // when asked, then generations 2^31 - 1 to 2^31 + 1
    const uint32_t want[] = {2147483646u, 2147483647u, 2147483647u, 2147483647u};
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(le32(log, 24 + 532 * k + 16), want[k]) << "record " << k;
}

// A reader out of memory, under limits on the tool's address space from just enough to
// start to far more than the file: at every limit the file either does what it does
// without one or is refused as a file that cannot be read, and the world stays; no limit
// ends the tool.
TEST_F(CliFiles, AReaderOutOfMemoryRefusesTheFileAndKeepsTheWorld)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-sanitized tool cannot run under an address-space limit";
#else
    ASSERT_EQ(run({"--seed", "3", "--save-pattern", "before.jcp"}).status, 0);
    const std::string before = slurp(path("before.jcp"));
    // The least address space (in 4 MB steps) the tool starts and saves in.
    long base = 0;
    for (long kb = 16 * 1024; kb <= 1024 * 1024 && !base; kb += 4096)
        if (run({"--seed", "3", "--save-pattern", "probe.jcp"}, "ulimit -v " + std::to_string(kb)).status == 0)
            base = kb;
    ASSERT_GT(base, 0);

    // The readers keep no more than a world's cells whatever the text holds, but a gzip file
    // is inflated whole first: 40 MB of text in a few kilobytes.
    spit(path("lines.cells"), std::string(size_t(40) << 20, '\n'));
    spit(path("runs.rle"), "x = 4, y = 4, rule = B3/S23\n" + std::string(size_t(40) << 20, '$') + "!\n");
    ASSERT_EQ(std::system(("gzip -f '" + path("lines.cells") + "' '" + path("runs.rle") + "'").c_str()), 0);
    for (const char* file : {"lines.cells.gz", "runs.rle.gz"}) {
        SCOPED_TRACE(file);
        const std::vector<std::string> args = {"--seed",         "3",        "--keep-going", "--pattern", file,
                                               "--save-pattern", "after.jcp"};
        const Result free = run(args);
        const std::string freeWorld = slurp(path("after.jcp"));
        int refused = 0;
        for (long extra = 0; extra <= 192 * 1024; extra += 12 * 1024) {
            SCOPED_TRACE(extra);
            std::remove(path("after.jcp").c_str());
            const Result r = run(args, "ulimit -v " + std::to_string(base + extra));
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "ended by a signal: " << r.status << " " << r.err;
            // Other programs' formats say why they cannot be loaded in the one line.
            if (r.err.find(std::string("kineta-cli: Cannot load the pattern file ") + file +
                           ": there is not enough memory to read it.\n") != std::string::npos) {
                ++refused;
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(slurp(path("after.jcp")) == before) << "the world changed";
            } else {
                EXPECT_EQ(r.status, free.status);
                EXPECT_EQ(r.err, free.err);
                EXPECT_TRUE(slurp(path("after.jcp")) == freeWorld);
            }
        }
        EXPECT_GT(refused, 0);
    }
#endif
}

TEST_F(CliFiles, SavesPastTheFileSizeLimitFailWithTheirMessageAndKeepTheOldFile)
{
    spit(path("kept.jc"), "the old file");
    // In sh the limit counts blocks of 512 bytes, so 8 allows 4096. Passing it raises SIGXFSZ,
    // which ends a process by default; status 1 shows that the tool met a failed write instead.
    Result r = run({"--seed", "4", "--save-experiment", "kept.jc"}, "ulimit -f 8");
    EXPECT_EQ(r.status, 1) << "ended by a signal or succeeded: " << r.status << " " << r.err;
    EXPECT_NE(r.err.find("Cannot create rule definition file kept.jc"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(path("kept.jc")), "the old file");
    // A failed save must leave no file with this word in its name; -a lists names that begin with
    // a dot as well.
    std::system(("ls -a " + quote(dir) + " > " + quote(path(".ls"))).c_str());
    EXPECT_EQ(slurp(path(".ls")).find("kineta-save"), std::string::npos) << slurp(path(".ls"));

    // The movie and the population log are written in place as the world runs.
    Result movie = run({"--seed", "4", "--rule", "n(3323)", "--movie", "m.avi", "-n", "40"}, "ulimit -f 200");
    EXPECT_EQ(movie.status, 1) << movie.err;
    EXPECT_NE(movie.err.find("Error writing AVI movie file."), std::string::npos) << movie.err;
    // The limit is 8192 bytes, while 40 records would need 24 + 40 * 532 = 21304, so the log hits
    // it partway through the run.
    Result log = run({"--log", "p.jch", "--log-every", "1", "-n", "40"}, "ulimit -f 16");
    EXPECT_EQ(log.status, 1) << log.err;
    EXPECT_NE(log.err.find("Error writing population history file."), std::string::npos) << log.err;
}

// Standard output is a link the system follows but cannot name when it is a pipe.
TEST_F(CliFiles, SavesReachStandardOutputThroughAPipe)
{
    const std::string cmd =
        "cd " + quote(dir) + " && " + quote(KINETA_CLI) +
        " --seed 6 --save-palette /dev/stdout --save-pattern /dev/stdout --format asciiz | cat > piped";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(run({"--seed", "6", "--save-palette", "p.jcc", "--save-pattern", "w.jcp", "--format", "asciiz"}).status,
              0);
    const std::string piped = slurp(path("piped"));
    EXPECT_TRUE(piped == slurp(path("p.jcc")) + slurp(path("w.jcp"))) << piped.size() << " bytes came through";
}
