// Binding user evaluators through the real loader: libraries, own-code modules, the
// messages of every failure, a module travelling inside an experiment, and the question
// before a rule file may load native code.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/experiment.h"
#include "display/screen.h"
#include "engine/kernels.h"
#include "engine/plane.h"
#include "engine/worldmode.h"
#include "evaltest.h"
#include "platform/dynlib.h"
#include "platform/mainwindow.h"
#include "platform/question.h"
#include "rules/rule.h"
#include "rules/rulemodes.h"
#include "world/globals.h"
#include "world/map.h"
#include "world/turn.h"
#include "tests/fileopcodes.h"

namespace fs = std::filesystem;

namespace {

bool isLoaded(const std::string& path)
{
    // RTLD_NOLOAD yields a handle only when the library is already in the process, and never loads
    // it.
    void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // The handle counts as a reference of its own; kept open, it would hold the library loaded and
    // spoil later checks.
    if (h)
        dlclose(h);
    return h != nullptr;
}

// The names of the recorded calls in calling order, so that a test can compare a whole sequence at
// once.
std::vector<std::string> entries()
{
    std::vector<std::string> out;
    for (const PluginCall& c : pluginCalls())
        out.push_back(c.entry);
    return out;
}

// The module record a saved rule carries: RSEOCODE's position, then the sized image.
std::vector<uint8_t> savedModule(rule& r, const std::string& file)
{
    EXPECT_EQ(r.dump(file.c_str(), False), True);
    const std::vector<uint8_t> f = readFile(file);
    // The opcode and its four-byte position need 5 bytes. A file without them gives an empty
    // vector, which is also the result for a module of length zero.
    if (f.size() < 5 || f[0] != op::EOCODE)
        return {};
    // Little-endian: bytes 10 01 00 00 give 0x110, position 272. The top byte is widened first,
    // because an int holding 128 or more cannot take a shift by 24 without reaching the sign bit.
    const uint32_t at = f[1] | f[2] << 8 | f[3] << 16 | uint32_t(f[4]) << 24;
    if (at + 2 > f.size())
        return {};
    // The size is a little-endian word in front of the image: FF 7E at position 272 means 0x7EFF,
    // so 32511 bytes starting at 274.
    const size_t size = f[at] | f[at + 1] << 8;
    if (at + 2 + size > f.size())
        return {};
    return std::vector<uint8_t>(f.begin() + at + 2, f.begin() + at + 2 + long(size));
}

class Loading : public ::testing::Test, public SandboxFixture {
protected:
    // The call log is shared by the whole program, so calls left by an earlier test must go first.
    void SetUp() override { pluginCalls().clear(); }
    // A test may point hWndMain at one of its local variables, which is gone once the test body
    // returns.
    void TearDown() override { hWndMain = nullptr; }
};

TEST_F(Loading, LibraryWithOnlyEvalUpdate)
{
    rule r;
    ASSERT_EQ(r.loadcode(UPDATE_ONLY_PATH, 0), True);
    EXPECT_EQ(r.hasown(), True);
    EXPECT_EQ(r.hasOwnCodeConfigurator(), False);
    EXPECT_TRUE(isLoaded(UPDATE_ONLY_PATH));

    Block a, b;
    fillRandom(a.data(), 65536, 41);
    generation = 5;
    // The plug-in must receive both planes, the rule's own table, the wrap flag as 1, the 7 given
    // here and the global generation, 5.
    r.runowncode(a.data(), b.data(), True, 7);
    ASSERT_EQ(pluginCalls().size(), 1u);
    const PluginCall& u = pluginCalls()[0];
    EXPECT_EQ(u.context, 0u);  // no evalInit: the context is 0
    EXPECT_EQ(u.args[0], reinterpret_cast<intptr_t>(a.data()));
    EXPECT_EQ(u.args[1], reinterpret_cast<intptr_t>(b.data()));
    EXPECT_EQ(u.args[2], reinterpret_cast<intptr_t>(r.ltab()));
    EXPECT_EQ(u.args[3], 1);
    EXPECT_EQ(u.args[4], 7);
    EXPECT_EQ(u.args[5], 5);
    // The plug-in flips the top bit of each visible cell, so a difference of 0x80 shows that it
    // computed in these very blocks.
    EXPECT_EQ(b[cellOffset(3, 4)], a[cellOffset(3, 4)] ^ 0x80);

    // Releasing calls nothing in the library and unloads it.
    pluginCalls().clear();
    r.load("");
    EXPECT_EQ(r.hasown(), False);
    EXPECT_TRUE(pluginCalls().empty());
    EXPECT_FALSE(isLoaded(UPDATE_ONLY_PATH));
    EXPECT_TRUE(messages.messages().empty());
}

TEST_F(Loading, LibraryWithAllFourEntryPointsSeesTheCallingOrder)
{
    // Only the addresses of these two matter: the first must arrive in evalInit as the main
    // window, the second in evalConfig as the dialog's owner.
    int window = 0, dialogOwner = 0;
    hWndMain = &window;
    generation = 17;
    {
        // The rule lives in a block of its own, so that the calls made by its destruction can be
        // checked after the block.
        rule r;
        ASSERT_EQ(r.loadcode(RECORDER_PATH, 0), True);
        EXPECT_EQ(generation, 17);  // binding a library keeps the count
        EXPECT_EQ(r.hasOwnCodeConfigurator(), True);
        ASSERT_EQ(entries(), std::vector<std::string>{"evalInit"});
        const PluginCall init = pluginCalls()[0];
        EXPECT_EQ(init.args[0], reinterpret_cast<intptr_t>(&window));
        EXPECT_EQ(init.args[1], 322);
        EXPECT_EQ(init.args[2], 202);
        EXPECT_EQ(init.args[3], 65536);
        // The calls up to and including evalTerm must carry this number. Zero is what a library
        // without evalInit gets, so it must be something else here.
        const uint32_t context = init.context;
        ASSERT_NE(context, 0u);

        Block a, b;
        // Resets the count from 17 through the screen; the first update below must report 0.
        ascreen.setgeneration(0);
        r.runowncode(a.data(), b.data(), False, 3);
        r.runowncode(b.data(), a.data(), False, 3);
        r.configureOwnCode(&dialogOwner);
        ASSERT_EQ(entries(), (std::vector<std::string>{"evalInit", "evalUpdate", "evalUpdate", "evalConfig"}));
        EXPECT_EQ(pluginCalls()[1].args[5], 0);  // the first update after a reset: generation 0
        EXPECT_EQ(pluginCalls()[1].args[3], 0);  // open world
        EXPECT_EQ(pluginCalls()[3].args[0], reinterpret_cast<intptr_t>(&dialogOwner));
        for (size_t i = 1; i < 4; ++i)
            EXPECT_EQ(pluginCalls()[i].context, context) << i;

        // Any rule load releases it, a failing one too: evalTerm once, with that context.
        r.load("/nonexistent/dir/x.jc");
        // Four calls came before, so evalTerm is the fifth; the assertion also guards the index 4
        // used next.
        ASSERT_EQ(entries().size(), 5u);
        EXPECT_EQ(entries()[4], "evalTerm");
        EXPECT_EQ(pluginCalls()[4].context, context);
        EXPECT_EQ(r.hasown(), False);
        // Nothing is bound any more, so another load must not call evalTerm a second time.
        r.load("");
        EXPECT_EQ(entries().size(), 5u);

        // Binding another evaluator releases the one before.
        pluginCalls().clear();
        ASSERT_EQ(r.loadcode(RECORDER_PATH, 0), True);
        // Even the same file goes through the whole cycle again: the old context is ended before a
        // new one is made.
        ASSERT_EQ(r.loadcode(RECORDER_PATH, 0), True);
        ASSERT_EQ(entries(), (std::vector<std::string>{"evalInit", "evalTerm", "evalInit"}));
        EXPECT_EQ(pluginCalls()[1].context, pluginCalls()[0].context);
        // One evaluator is still bound here. With the log emptied, the evalTerm from the rule's
        // destructor must be its one entry.
        pluginCalls().clear();
    }
    // The rule going away releases the last one.
    EXPECT_EQ(entries(), std::vector<std::string>{"evalTerm"});
    EXPECT_FALSE(isLoaded(RECORDER_PATH));
}

TEST_F(Loading, LibraryNameRecordedForSavedRules)
{
    const std::string dir = scratchDir("names");
    // Only "x.d/spin" needs a directory. A backslash is an ordinary character in a file name here,
    // so "C:\\EVAL\\SPIN.JCO" is a single file inside dir.
    fs::create_directories(dir + "/x.d");
    struct Case {
        const char* file;
        const char* name;
    };
    // The name loses everything up to the last slash or backslash, then the last extension:
    // "lib.v2.jco" gives "lib.v2". A dot in a directory part, as in "C:\\EV.AL\\SPIN", must not be
    // taken for the start of an extension.
    const Case cases[] = {
        {"C:\\EVAL\\SPIN.JCO", "SPIN"}, {"C:\\EV.AL\\SPIN", "SPIN"}, {"spin.jco", "spin"},
        {"lib.v2.jco", "lib.v2"},       {"x.d/spin", "spin"},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.file;
        fs::copy_file(UPDATE_ONLY_PATH, path, fs::copy_options::overwrite_existing);
        rule r;
        ASSERT_EQ(r.loadcode(path.c_str(), 0), True) << c.file;
        ASSERT_NE(r.rocode(), nullptr);
        EXPECT_STREQ(r.rocode(), c.name) << c.file;
    }
}

TEST_F(Loading, FilesThatAreNoLibraryBecomeModulesUpToTheirLimit)
{
    const std::string dir = scratchDir("modules");
    std::vector<uint8_t> mz(100, 0x90);
    // An old-style library header ("MZ", a second "NE" header flagged as library) means
    // nothing on this system: still a module.
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[0x18] = 0x40;
    // The offset stored at 0x3C is 0x40, which is where the "NE" signature goes. The flags word of
    // that header lies at 0x4C, so 0x80 in its high byte, at 0x4D, sets the library bit.
    mz[0x3C] = 0x40;
    mz[0x40] = 'N';
    mz[0x41] = 'E';
    mz[0x4D] = 0x80;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool bound;
    };
    std::vector<uint8_t> hundred(100);
    fillRandom(hundred.data(), hundred.size(), 42);
    // The limit is tried from both sides: 32511 bytes still bind, 32512 do not. An empty file is a
    // valid module with an empty image.
    const Case cases[] = {
        {"empty file", {}, true},
        {"100 bytes", hundred, true},
        {"MZ library header", mz, true},
        {"largest image", std::vector<uint8_t>(32511, 0xCB), true},
        {"one byte more", std::vector<uint8_t>(32512, 0xCB), false},
        {"40,000 bytes", std::vector<uint8_t>(40000, 0xCB), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        const std::string path = dir + "/module.jco";
        writeFile(path, c.bytes);
        rule r;
        // A value other than 0 tells the outcomes apart: binding resets it, a refused file leaves
        // the 9.
        generation = 9;
        // The counter runs on from case to case, so only its growth during this load counts.
        const int dashes = hooks.slapdashCalls;
        EXPECT_EQ(r.loadcode(path.c_str(), 0), c.bound ? True : False);
        EXPECT_EQ(r.hasown(), c.bound ? True : False);
        EXPECT_EQ(r.hasOwnCodeConfigurator(), False);
        if (c.bound) {
            EXPECT_EQ(generation, 0);  // binding a module starts the count again
            EXPECT_GT(hooks.slapdashCalls, dashes);
            EXPECT_TRUE(messages.messages().empty());
            // The image must come back from a saved rule byte for byte, whatever it contains.
            EXPECT_EQ(savedModule(r, dir + "/saved.jc"), c.bytes);
        } else {
            EXPECT_EQ(generation, 9);
            EXPECT_EQ(messages.messages(),
                      std::vector<std::string>{"Cannot obtain memory for " + std::to_string(c.bytes.size()) +
                                               " byte user evaluator."});
        }
    }
}

TEST_F(Loading, EntryPointsAreFoundWhateverTheirCase)
{
    rule r;
    ASSERT_EQ(r.loadcode(ANY_CASE_PATH, 0), True);
    EXPECT_EQ(entries(), std::vector<std::string>{"evalInit"});
    Block a, b;
    fillRandom(a.data(), 65536, 43);
    generation = 3;
    r.runowncode(a.data(), b.data(), True, 0);
    // One evalInit from binding and one evalUpdate from the run.
    ASSERT_EQ(pluginCalls().size(), 2u);
    EXPECT_EQ(pluginCalls()[1].entry, "evalUpdate");
    EXPECT_EQ(pluginCalls()[1].context, 77u);
    EXPECT_EQ(b[cellOffset(9, 9)], a[cellOffset(9, 9)] ^ 0x80);
    r.load("");
    EXPECT_EQ(entries(), (std::vector<std::string>{"evalInit", "evalUpdate", "evalTerm"}));
    EXPECT_TRUE(messages.messages().empty());
    // What no spelling matches is still missing.
    LibraryHandle h = openLibrary(ANY_CASE_PATH);
    ASSERT_NE(h, nullptr);
    // The last spelling follows no usual pattern, so a lookup that tried only a few common forms
    // would fail here.
    for (const char* name : {"EvalUpdate", "evalupdate", "EVALUPDATE", "eVaLuPdAtE"})
        EXPECT_NE(librarySymbol(h, name), nullptr) << name;
    EXPECT_EQ(librarySymbol(h, "evalConfig"), nullptr);
    // A name one letter short must not match: case is ignored, length is not.
    EXPECT_EQ(librarySymbol(h, "evalUpdat"), nullptr);
    closeLibrary(h);
}

TEST_F(Loading, EveryFailureIsReportedAndLeavesNothingBound)
{
    const std::string dir = scratchDir("failures");
    // The header of a 64-bit x86-64 shared object with nothing but zeros after it: enough to be
    // taken for a library, so that the refusal comes from the system loader.
    std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 62, 0};
    elf.resize(200, 0);
    writeFile(dir + "/broken.jco", elf);
    Dl_info math{};
    // The math library loads well but has no evalUpdate. Its path is found from the address of
    // std::cos; the cast picks the double overload, since the bare name is ambiguous.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(std::cos)), &math), 0);
    struct Case {
        std::string path;
        std::string message;  // the whole message, or how it starts when loader says more
        std::string loader;   // what the system loader's own text must name
    };
    // The cases fail at successive stages: the file cannot be opened, the system loader refuses
    // it, or it loads and lacks the entry point.
    const Case cases[] = {
        {dir + "/missing.jco", "Cannot open user evaluator file " + dir + "/missing.jco", ""},
        {dir, "Cannot open user evaluator file " + dir, ""},
        {dir + "/broken.jco", "Cannot load user evaluator: error 8: ", "broken.jco"},
        {UNRESOLVED_PATH, "Cannot load user evaluator: error 8: ", "undefined symbol: kinetaTestFunctionNobodyHas"},
        {NEEDS_LIBRARY_PATH, "Cannot load user evaluator: error 8: ", "libevaltest_missing.so"},
        {math.dli_fname, "User evaluator contains no evalUpdate procedure.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rule r;
        // A working evaluator is bound first and its evalInit dropped from the log, so that each
        // failure must also be seen to release it.
        ASSERT_EQ(r.loadcode(RECORDER_PATH, 0), True);
        pluginCalls().clear();
        messages.clear();
        EXPECT_EQ(r.loadcode(c.path.c_str(), 0), False);
        ASSERT_EQ(messages.messages().size(), 1u);
        const std::string text = messages.messages()[0];
        if (c.loader.empty()) {
            EXPECT_EQ(text, c.message);
        } else {
            // With position 0, rfind can match only at the very start of the text.
            EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
            // The search begins behind the fixed part, so the expected name must come from the
            // loader's own words.
            EXPECT_NE(text.find(c.loader, c.message.size()), std::string::npos) << text;
        }
        EXPECT_EQ(r.hasown(), False);
        EXPECT_EQ(entries(), std::vector<std::string>{"evalTerm"});  // the one before was released
    }
}

TEST_F(Loading, WithoutAProcessorNoModuleIsBound)
{
    const std::string dir = scratchDir("nocpu");
    // Ten bytes are far below the module limit, so size cannot be the reason for the refusal.
    writeFile(dir + "/m.jco", std::vector<uint8_t>(10, 0xCB));
    // The processor is taken out for this one load and put back straight after it, because it is
    // shared with the other tests.
    OwnCodeCpu* installed = setOwnCodeCpu(nullptr);
    rule r;
    EXPECT_EQ(r.loadcode((dir + "/m.jco").c_str(), 0), False);
    setOwnCodeCpu(installed);
    EXPECT_EQ(r.hasown(), False);
    EXPECT_EQ(messages.messages().size(), 1u);
}

// The world through turn with the global objects, against the built-in kernel.
void expectGenerationsLikeTheKernel(int generations)
{
    // Only the old plane is copied: the kernel computes refNew from it in full view of the same
    // lookup table that turn uses.
    Block refOld, refNew;
    std::memcpy(refOld.data(), amap.oldv(), 65536);
    for (int g = 0; g < generations; ++g) {
        turn();
        OG8C(refOld.data(), refNew.data(), arule.ltab());
        // The result becomes the old plane of the next generation. It is compared with
        // amap.oldv(), where turn leaves the world it has just computed.
        std::swap(refOld.bytes, refNew.bytes);
        // Compares WORLD_W cells from the start of each visible row, so the border columns between
        // rows do not count.
        for (int y = 0; y < WORLD_H; ++y)
            ASSERT_EQ(std::memcmp(amap.oldv() + cellOffset(0, y), refOld.data() + cellOffset(0, y), WORLD_W), 0)
                << "generation " << g << " row " << y;
    }
}

TEST_F(Loading, ModuleEmbeddedInAnExperimentIsBoundAgainWhenItIsLoaded)
{
    const std::string dir = scratchDir("experiment");
    const std::string file = dir + "/life.jc";
    ASSERT_EQ(arule.load("n(3323)"), True);
    ASSERT_EQ(arule.loadcode(OG8_MODULE_PATH, 0), True);
    // The world must wrap, because the generations are later compared with OG8C, the wrapped
    // kernel.
    amap.settorus(True);
    fillRandom(amap.oldv() + VISIBLE_START, VISIBLE_LEN, 43);
    std::vector<uint8_t> world(amap.oldv(), amap.oldv() + 65536);
    ASSERT_EQ(saveExperiment(file.c_str()), True);

    // Loading the rule unbinds the module; applying its requests binds the embedded copy.
    ASSERT_EQ(arule.load(file.c_str()), True);
    EXPECT_EQ(arule.hasown(), False);
    EXPECT_NE(arule.reocode(), 0);
    // Wipes the cells, so that the match below can come only from the world stored in the
    // experiment.
    std::memset(amap.oldv() + VISIBLE_START, 0, VISIBLE_LEN);
    rulemodes(file.c_str());
    EXPECT_EQ(arule.hasown(), True);
    EXPECT_EQ(owncode, True);
    EXPECT_EQ(generation, 0);
    for (int y = 0; y < WORLD_H; ++y)
        ASSERT_EQ(std::memcmp(amap.oldv() + cellOffset(0, y), world.data() + cellOffset(0, y), WORLD_W), 0) << y;
    // The first message is read only if the check fails, and then there is at least one.
    EXPECT_TRUE(messages.messages().empty()) << messages.messages()[0];

    expectGenerationsLikeTheKernel(20);
    EXPECT_EQ(generation, 20);
    // Even after 20 generations the rule saves the module as it was in its file, not as memory
    // might look after running.
    EXPECT_EQ(savedModule(arule, dir + "/again.jc"), readFile(OG8_MODULE_PATH));
    // The rule and the owncode flag are global, so both are reset for the tests that follow.
    arule.load("");
    owncode = False;
}

TEST_F(Loading, RuleNamingALibraryAsksBeforeNativeCodeIsLoaded)
{
    const std::string dir = scratchDir("requests");
    const std::string lib = dir + "/rec.jco";
    const std::string file = dir + "/x.jc";
    // The library lies beside the rule file: the rule records only the name "rec", and the
    // question must show the full path found for it.
    fs::copy_file(RECORDER_PATH, lib);
    ASSERT_EQ(arule.loadcode(lib.c_str(), 0), True);
    ASSERT_EQ(arule.dump(file.c_str(), False), True);  // the rule now names "rec"
    arule.load("");
    const std::string question = "The rule " + file + " asks to load the user evaluator library " + lib +
                                 ", which runs as native code. Load it?";

    // The same rule file is loaded for both answers. A refusal must leave the library out of the
    // process altogether, not just unbound, so that none of its code has run.
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer ? "yes" : "no");
        RecordingQuestionSink user(answer);
        pluginCalls().clear();
        ASSERT_EQ(arule.load(file.c_str()), True);
        rulemodes(file.c_str());
        ASSERT_EQ(user.questions.size(), 1u);
        EXPECT_EQ(user.questions[0].text, question);
        EXPECT_EQ(user.questions[0].caption, "User Evaluator");
        EXPECT_EQ(arule.hasown(), answer ? True : False);
        EXPECT_EQ(owncode, answer ? True : False);
        EXPECT_EQ(entries(), answer ? std::vector<std::string>{"evalInit"} : std::vector<std::string>{});
        EXPECT_EQ(isLoaded(lib), answer);
        // Unloads the library after the "yes" round; the check after the loop that it is not
        // loaded depends on this.
        arule.load("");
    }

    // Nobody to ask: no.
    ASSERT_EQ(arule.load(file.c_str()), True);
    rulemodes(file.c_str());
    EXPECT_EQ(arule.hasown(), False);
    EXPECT_FALSE(isLoaded(lib));

    // The same request naming an own-code module binds it without a question: it runs in
    // the sandbox.
    fs::copy_file(OG8_MODULE_PATH, lib, fs::copy_options::overwrite_existing);
    // This user would answer no, so a bound module shows that its binding did not hang on an
    // answer.
    RecordingQuestionSink user(false);
    ASSERT_EQ(arule.load(file.c_str()), True);
    rulemodes(file.c_str());
    EXPECT_TRUE(user.questions.empty());
    EXPECT_EQ(arule.hasown(), True);
    EXPECT_EQ(owncode, True);
    EXPECT_TRUE(messages.messages().empty());
    arule.load("");
    owncode = False;
}

}  // namespace
