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
    uint64_t k = 0;                             // candidate number
    uint64_t element = 0;                       // family element it stands for
    std::string rule;                           // the name that rebuilds it
    std::string name;                           // the rule's own name
    Measures m;                                 // the first run; m.cls is the row's class, after any second look
    RuleClass firstClass = RuleClass::Complex;  // the class the first run gave
    bool verified = false;                      // a second look was taken: its figures are in second
    Measures second;                            // (no series: class, period, transient, death and the measures)
};

std::string jsonLine(const ResultRow& r);  // no newline
std::string csvLine(const ResultRow& r);   // no newline
extern const char* const CSV_HEADER;
// Reads a line written by jsonLine; false when it is not one (a torn last line) or when it
// counts more than cells cells (the world's; 64000 for the 320 x 200 world).
bool parseJsonLine(const std::string& line, ResultRow& r, uint64_t cells = 64000);

// The explorer's own files are read as every file of the program is (regular files only,
// never more than they held when opened), within these bounds.
constexpr uint64_t MAX_MANIFEST_BYTES = uint64_t(1) << 20;
constexpr uint64_t MAX_ROWS_BYTES = uint64_t(16) << 30;

// Reads the rows of a file of JSON lines; a last line without its newline is skipped (the
// run was cut off while writing it), any other line that is not a row is an error.
bool readRows(const std::string& path, std::vector<ResultRow>& rows, std::string& error, uint64_t cells = 64000);
// Writes results.csv and results.jsonl of rows (sorted here) into dir, each complete or not
// at all (written beside, then renamed).
bool writeResults(const std::string& dir, std::vector<ResultRow>& rows, std::string& error);

// Writes text to path through a scratch file and a rename.
bool writeFileAtomically(const std::string& path, const std::string& text);
// The whole regular file, at most limit bytes; false with the reason ("is not a regular
// file", the system's error text).
bool readFile(const std::string& path, std::string& text, std::string& reason, uint64_t limit = MAX_MANIFEST_BYTES);
std::string jsonString(const std::string& s);
