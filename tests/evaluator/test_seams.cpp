// The platform pieces under the evaluator binding: the library kind test, the library
// loader and the yes/no question.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "evaltest.h"
#include "platform/dynlib.h"
#include "platform/elfkind.h"
#include "platform/question.h"

namespace {

std::vector<uint8_t> elfHeader()
{
    // The first 20 bytes of a 64-bit little-endian shared object for x86-64.
    return {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 62, 0};
}

TEST(KindTest, OnlyASharedObjectForThisMachineIsALibrary)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the hand-made header is for x86-64";
#endif
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
        Boolean library;
    };
    const Case cases[] = {
        {"as made", 0, 0x7F, True},
        {"no magic", 1, 'e', False},
        {"32-bit class", 4, 1, False},
        {"big-endian", 5, 2, False},
        {"executable, not shared", 16, 2, False},
        {"relocatable object", 16, 1, False},
        {"another machine (AArch64)", 18, 183, False},
        {"another machine (i386)", 18, 3, False},
        {"machine number's high byte", 19, 1, False},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> h = elfHeader();
        h[c.at] = c.value;
        EXPECT_EQ(isLibraryHeader(h.data(), h.size()), c.library) << c.what;
    }
    const std::vector<uint8_t> h = elfHeader();
    for (size_t n = 0; n < h.size(); ++n)
        EXPECT_EQ(isLibraryHeader(h.data(), n), False) << "cut at " << n;
    EXPECT_EQ(isLibraryHeader(nullptr, 64), False);
}

TEST(KindTest, RealFiles)
{
    EXPECT_EQ(isLibraryHeader(readFile(SPINQUAD_PATH).data(), readFile(SPINQUAD_PATH).size()), True);
    const std::vector<uint8_t> module = readFile(OG8_MODULE_PATH);
    EXPECT_EQ(isLibraryHeader(module.data(), module.size()), False);
    // An old-style "MZ" executable is no library here.
    std::vector<uint8_t> mz(64, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[0x18] = 0x40;
    EXPECT_EQ(isLibraryHeader(mz.data(), mz.size()), False);
}

TEST(Loader, LooksUpNamesAsWrittenThenInAnyCase)
{
    LibraryHandle spin = openLibrary(SPINQUAD_PATH);
    ASSERT_NE(spin, nullptr) << lastLibraryErrorText();
    EXPECT_EQ(librarySymbol(spin, "evalUpdate"), librarySymbol(spin, "EVALUPDATE"));
    EXPECT_NE(librarySymbol(spin, "evalUpdate"), nullptr);
    EXPECT_EQ(librarySymbol(spin, "noSuchEntry"), nullptr);
    closeLibrary(spin);

    LibraryHandle rec = openLibrary(RECORDER_PATH);
    ASSERT_NE(rec, nullptr) << lastLibraryErrorText();
    EXPECT_NE(librarySymbol(rec, "evalInit"), nullptr);
    // Names are found whatever their case, and resolve to the one entry.
    EXPECT_EQ(librarySymbol(rec, "EVALINIT"), librarySymbol(rec, "evalInit"));
    EXPECT_EQ(librarySymbol(rec, "EvalInit"), librarySymbol(rec, "evalInit"));
    closeLibrary(rec);
}

TEST(Loader, FailuresCarryTheSystemsErrorNumber)
{
    EXPECT_EQ(openLibrary("/nonexistent/dir/x.jco"), nullptr);
    EXPECT_EQ(lastLibraryError(), ENOENT);
    EXPECT_NE(std::string(lastLibraryErrorText()), "");

    // A header that passes the kind test but nothing behind it.
    const std::string dir = scratchDir("loader");
    std::vector<uint8_t> broken = elfHeader();
    broken.resize(64, 0);
    writeFile(dir + "/broken.jco", broken);
    EXPECT_EQ(openLibrary((dir + "/broken.jco").c_str()), nullptr);
    EXPECT_EQ(lastLibraryError(), ENOEXEC);
}

TEST(Loader, ABareNameIsAFileHereNotASearchOfTheLibraryPath)
{
    // "libc.so.6" would be found by a library search; as a file in this directory it is not.
    EXPECT_EQ(openLibrary("libc.so.6"), nullptr);
    EXPECT_EQ(lastLibraryError(), ENOENT);
}

TEST(Question, HeadlessAnswerIsNoAndARecorderKeepsTheQuestions)
{
    EXPECT_EQ(askYesNo("Load it?"), False);
    {
        RecordingQuestionSink yes(true);
        EXPECT_EQ(askYesNo("Load it?", "User Evaluator"), True);
        ASSERT_EQ(yes.questions.size(), 1u);
        EXPECT_EQ(yes.questions[0].text, "Load it?");
        EXPECT_EQ(yes.questions[0].caption, "User Evaluator");
        RecordingQuestionSink no(false);
        EXPECT_EQ(askYesNo("Again?"), False);
        EXPECT_EQ(no.questions.size(), 1u);
        EXPECT_EQ(yes.questions.size(), 1u);
    }
    EXPECT_EQ(askYesNo("Load it?"), False);
}

}  // namespace
