// The census's twenty most complex rules (docs/census/README.md) stay active: run again from
// the census's start for ten times its generations, none dies, stops or cycles.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/measure.h"
#include "rules/rule.h"

namespace {

// Takes the rule names and the generation count from the census document itself, then runs the
// rules on four threads from one shared start world and checks the classes they end in. The tables
// are loaded before the threads start, and the results are read only after the threads are joined.
TEST(ExploreCensus, TheTopTwentyAreStillActiveAtTenTimesTheGenerations)
{
    std::ifstream in(std::string(KINETA_SOURCE_DIR) + "/docs/census/README.md");
    ASSERT_TRUE(in.good());
    // The census command names its generations; the ranking table its rules.
    std::vector<std::string> top;
    int generations = 0;
    const std::regex row(R"(^\| *([0-9]+) *\| *`([^`]+)` *\|)"), command(R"(--generations ([0-9]+))");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!generations && std::regex_search(line, m, command))
            generations = std::stoi(m[1]);
        // A row counts only if its number is the next one due: with three names held, only row 4
        // is taken. A ranking that ran on to 21 would fail the size check below.
        if (std::regex_search(line, m, row) && std::stoi(m[1]) == int(top.size()) + 1)
            top.push_back(m[2]);
    }
    ASSERT_EQ(top.size(), 20u);
    ASSERT_EQ(generations, 500);
    std::vector<uint8_t> start(PLANE_SIZE);
    seededSoup(start.data(), 1, 50);
    std::vector<std::vector<uint8_t>> tables;
    for (const std::string& name : top) {
        rule r;
        ASSERT_TRUE(r.load(name.c_str())) << name;
        // The table is copied because r is gone at the end of each pass.
        tables.emplace_back(r.ltab(), r.ltab() + rule::TABLE_SIZE);
    }
    std::vector<RuleClass> got(top.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&] {
            RunSettings s;
            s.generations = 10 * generations;
            Runner runner(s);
            // fetch_add gives each index to one thread, so each element of got has a single writer
            // and needs no lock. A thread stops once it draws an index past the last rule.
            for (size_t i; (i = next.fetch_add(1)) < top.size();)
                got[i] = runner.run(tables[i].data(), start.data()).cls;
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < top.size(); ++i)
        EXPECT_TRUE(got[i] == RuleClass::Complex || got[i] == RuleClass::Chaotic)
            << top[i] << " is " << className(got[i]) << " at generation " << 10 * generations;
}

}  // namespace
