// The binding's calls into the rule explorer and the batch tool's file description, kept
// apart from the workbench: none of them touches the workbench's world. The explorer and
// the description report on standard error as kineta-cli does; the text is kept so that
// Python can raise it. The callers release the interpreter lock around them; the explorer takes
// it back only to see whether Ctrl+C is pending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "explore/explorer.h"
#include "explore/measure.h"

struct CapturedExploration {
    int status = 0;          // runExploration's: 0 done, 1 failed, 130 interrupted
    std::string stderrText;  // what it wrote (it also reached the real standard error)
};
// Runs the exploration with its standard error copied for the caller; the text goes on to
// the real standard error, or to echo when given (called on another thread), except the
// explorer's messages ("kineta-cli explore: ..."), which the caller raises.
CapturedExploration runExplorationCaptured(const ExploreOptions& o,
                                           const std::function<void(const char*, size_t)>& echo = nullptr);

// The explorer's measures of table run from plane (a whole plane) as one JSON result line
// (k and element 0, rule empty, name as given); a complex or chaotic run is looked at again
// for verifyGenerations from the same world when that is above 0, as the explorer does with
// a pattern start.
std::string measureWorld(const RunSettings& s, const uint8_t* table, const uint8_t* plane, const std::string& name,
                         int verifyGenerations);

struct InfoOutcome {
    int status = 0;          // kineta-cli info's exit status; -1 when the description could not run
    std::string stdoutText;  // the JSON object
    std::string stderrText;  // its messages, "kineta-cli: ..." lines
};
// kineta-cli info FILE --json, run in a child process of this one.
InfoOutcome describeFileApart(const std::string& path);
