// The own-code budget: its text says exactly the milliseconds it holds, and the
// environment takes every whole number from 1 to the largest and nothing past either end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/messages.h"
#include "platform/owncodecpu.h"

namespace {

// Reads a budget text back ("250 ms", "1 s", "1.5 s") as people would: -1 if it is none
// of those forms.
long long readBack(const std::string& text)
{
    size_t used = 0;
    if (text.size() > 3 && text.compare(text.size() - 3, 3, " ms") == 0) {
        const long long v = std::stoll(text, &used);
        return used == text.size() - 3 ? v : -1;
    }
    if (text.size() > 2 && text.compare(text.size() - 2, 2, " s") == 0) {
        const std::string number = text.substr(0, text.size() - 2);
        const size_t dot = number.find('.');
        if (dot == std::string::npos)
            return std::stoll(number) * 1000;
        const std::string tenths = number.substr(dot + 1);
        if (tenths.size() != 1)
            return -1;
        return std::stoll(number.substr(0, dot)) * 1000 + (tenths[0] - '0') * 100;
    }
    return -1;
}

std::string text(uint32_t ms)
{
    char buf[32];
    formatModuleBudget(ms, buf, sizeof buf);
    return buf;
}

}  // namespace

TEST(ModuleBudget, TextSaysExactlyTheMillisecondsItHolds)
{
    const struct {
        uint32_t ms;
        const char* shown;
    } cases[] = {{1, "1 ms"},
                 {999, "999 ms"},
                 {1000, "1 s"},
                 {1001, "1001 ms"},
                 {1100, "1.1 s"},
                 {1250, "1250 ms"},
                 {1500, "1.5 s"},
                 {1990, "1990 ms"},
                 {59900, "59.9 s"},
                 {60000, "60 s"},
                 {MAX_MODULE_BUDGET_MS, "3600 s"},
                 {MAX_MODULE_BUDGET_MS - 100, "3599.9 s"},
                 {MAX_MODULE_BUDGET_MS - 1, "3599999 ms"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(c.ms), c.shown) << c.ms;
    // Every budget up to a minute, and steps up to the largest: the text is never rounded.
    for (uint32_t ms = 1; ms <= MAX_MODULE_BUDGET_MS; ms += ms < 60000 ? 1 : 997)
        ASSERT_EQ(readBack(text(ms)), ms) << text(ms);
}

TEST(ModuleBudget, EnvironmentTakesOneToTheLargestAndRefusesPastEitherEnd)
{
    ASSERT_EQ(MAX_MODULE_BUDGET_MS, 3600000u);  // an hour: the figures below are its edges
    const struct {
        const char* value;
        uint32_t budget;
        bool refused;
    } cases[] = {
        {"1", 1, false},
        {"3600000", 3600000, false},
        {"0003600000", 3600000, false},
        {"3600001", DEFAULT_MODULE_BUDGET_MS, true},
        {"0", DEFAULT_MODULE_BUDGET_MS, true},
        {"", DEFAULT_MODULE_BUDGET_MS, true},
        {"-5", DEFAULT_MODULE_BUDGET_MS, true},
        {"18446744073709551617", DEFAULT_MODULE_BUDGET_MS, true},
        {"1500 ", DEFAULT_MODULE_BUDGET_MS, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("KINETA_MODULE_BUDGET", c.value, 1);
        RecordingMessageSink sink;
        EXPECT_EQ(moduleBudgetFromEnvironment(), c.budget);
        unsetenv("KINETA_MODULE_BUDGET");
        ASSERT_EQ(sink.diagnostics().size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(sink.diagnostics()[0], "KINETA_MODULE_BUDGET=" + std::string(c.value) +
                                                 " is not a number of milliseconds from 1 to 3600000; using 1000.");
        }
    }
    RecordingMessageSink sink;
    EXPECT_EQ(moduleBudgetFromEnvironment(), DEFAULT_MODULE_BUDGET_MS);
    EXPECT_TRUE(sink.entries.empty());
}
