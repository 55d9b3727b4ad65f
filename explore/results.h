// One result row per candidate and the files they live in: results.csv and results.jsonl
// (sorted by candidate number, the same bytes however the work was split), the running
// record rows.part that a resumed run reads back, and explore.json, the parameters a
// resumed run or a merge must agree with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explore/measure.h"

struct ResultRow {
    uint64_t k = 0;        // candidate number
    uint64_t element = 0;  // family element it stands for
    std::string rule;      // the name that rebuilds it
    std::string name;      // the rule's own name
    Measures m;            // the first run; m.cls is the row's class, after any second look
    RuleClass firstClass = RuleClass::Complex;  // the class the first run gave
    bool verified = false; // a second look was taken: its figures are in second
    Measures second;       // (no series: class, period, transient, death and the measures)
};

std::string jsonLine(const ResultRow& r);  // no newline
std::string csvLine(const ResultRow& r);   // no newline
extern const char* const CSV_HEADER;
// Reads a line written by jsonLine; false when it is not one (a torn last line).
bool parseJsonLine(const std::string& line, ResultRow& r);

// Reads the rows of a file of JSON lines; a line that does not parse is skipped when it is
// the last one (the run was cut off while writing it), an error otherwise.
bool readRows(const std::string& path, std::vector<ResultRow>& rows, std::string& error);
// Writes results.csv and results.jsonl of rows (sorted here) into dir, each complete or not
// at all (written beside, then renamed).
bool writeResults(const std::string& dir, std::vector<ResultRow>& rows, std::string& error);

// Writes text to path through a scratch file and a rename.
bool writeFileAtomically(const std::string& path, const std::string& text);
bool readFile(const std::string& path, std::string& text);
std::string jsonString(const std::string& s);
