// The explorer's classes against the labelled set (tests/explore/labelled/labels.txt): rules
// classed by a person from their strips. Each runs as the explorer runs a candidate (a
// seeded soup, 500 generations, the second look from the next seed's soup at four times
// that) and the classes must agree with the labels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/plane.h"
#include "explore/explorer.h"
#include "explore/measure.h"
#include "explore/results.h"
#include "rules/rule.h"

namespace {

// Reads rules with their hand-given labels, measures each one and compares the resulting class
// with the label. Rule tables and both starting soups are built on the main thread first. Four
// threads then share them read-only and fill in one row per rule, and after the join the rows are
// tallied into a confusion matrix that goes into the output and failure messages.
struct Labelled {
    std::string rule;
    RuleClass label = RuleClass::Dies;
    ResultRow row;
};

// Matches against className's own spelling, so a label must be written exactly that way. On no
// match c keeps its old value.
bool classNamed(const std::string& s, RuleClass& c)
{
    for (RuleClass k : {RuleClass::Dies, RuleClass::Fixed, RuleClass::Periodic, RuleClass::Chaotic, RuleClass::Complex})
        if (s == className(k)) {
            c = k;
            return true;
        }
    return false;
}

std::vector<Labelled> readLabels()
{
    std::vector<Labelled> set;
    std::ifstream in(std::string(KINETA_SOURCE_DIR) + "/tests/explore/labelled/labels.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream f(line);
        Labelled l;
        std::string label, strip;
        f >> l.rule >> label >> strip;
        // A failed check here does not stop the reading: a row with an unknown label is still
        // added, as Dies, and the test is already marked failed.
        EXPECT_TRUE(classNamed(label, l.label)) << line;
        std::ifstream png(std::string(KINETA_SOURCE_DIR) + "/tests/explore/labelled/strips/" + strip + ".png");
        EXPECT_TRUE(png.good()) << "no strip for " << l.rule;
        set.push_back(l);
    }
    return set;
}

TEST(ExploreLabelled, ClassesAgreeWithThePersonsLabels)
{
    std::vector<Labelled> set = readLabels();
    ASSERT_GE(set.size(), 150u);
    std::vector<std::vector<uint8_t>> tables(set.size(), std::vector<uint8_t>(rule::TABLE_SIZE));
    for (size_t i = 0; i < set.size(); ++i) {
        std::string name = set[i].rule;
        // Names starting with library/ are files relative to the source root; others go to load as
        // they stand. Only the local copy is changed, so reports keep the short name.
        if (name.rfind("library/", 0) == 0)
            name = std::string(KINETA_SOURCE_DIR) + "/" + name;
        rule r;
        ASSERT_TRUE(r.load(name.c_str())) << name;
        std::copy(r.ltab(), r.ltab() + rule::TABLE_SIZE, tables[i].begin());
    }
    ExploreOptions o;
    o.run.generations = 500;
    std::vector<uint8_t> first(PLANE_SIZE), second(PLANE_SIZE);
    seededSoup(first.data(), 1, 50);
    seededSoup(second.data(), 2, 50);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&] {
            // Runners are per thread because each keeps the world of its last run.
            Runner runner(o.run);
            RunSettings longer = o.run;
            longer.generations = secondLookGenerations(o);
            Runner look(longer);
            // fetch_add hands out each index once, so no two threads write the same row and no
            // lock is needed. With 150 rules, the threads stop on drawing 150 to 153.
            for (size_t i; (i = next.fetch_add(1)) < set.size();) {
                ResultRow& r = set[i].row;
                r.m = runner.run(tables[i].data(), first.data());
                secondLook(look, tables[i].data(), second.data(), r);
            }
        });
    for (std::thread& t : threads)
        t.join();

    int confusion[5][5] = {};
    int agree = 0, complexForOrdered = 0;
    std::string disagreements;
    for (const Labelled& l : set) {
        // This is the class after any second look, which can replace the first run's; firstClass
        // keeps the earlier one.
        const RuleClass got = l.row.m.cls;
        ++confusion[int(l.label)][int(got)];
        agree += got == l.label;
        if (got == RuleClass::Complex &&
            (l.label == RuleClass::Dies || l.label == RuleClass::Fixed || l.label == RuleClass::Periodic))
            ++complexForOrdered;
        if (getenv("KINETA_LABELLED_ALL") || got != l.label) {
            // Prints the figures of the run that decided the class.
            const Measures& m = l.row.verified ? l.row.second : l.row.m;
            char b[300];
            std::snprintf(b, sizeof b,
                          "  %-18s labelled %-8s classed %-8s (first %s) aperiodic %.4f steady %.4f "
                          "compression %.4f period %d\n",
                          l.rule.c_str(), className(l.label), className(got), className(l.row.firstClass),
                          m.aperiodicShare, m.steadyActivity, m.compression, m.period);
            disagreements += b;
        }
    }
    // The column titles are fixed text and must follow the order of RuleClass's values, which
    // index the matrix.
    std::string matrix = "label \\ class   dies  fixed periodic chaotic complex\n";
    for (int a = 0; a < 5; ++a) {
        char b[120];
        std::snprintf(b, sizeof b, "%-14s %5d %6d %8d %7d %7d\n", className(RuleClass(a)), confusion[a][0],
                      confusion[a][1], confusion[a][2], confusion[a][3], confusion[a][4]);
        matrix += b;
    }
    std::printf("%s%d of %zu agree\n%s", matrix.c_str(), agree, set.size(), disagreements.c_str());
    // Nine in ten must agree, in whole numbers: of 150 rules, 135 pass (1350 >= 1350) and 134
    // fail.
    EXPECT_GE(agree * 10, int(set.size()) * 9) << matrix << disagreements;
    EXPECT_LE(complexForOrdered, 3) << matrix << disagreements;
}

}  // namespace
