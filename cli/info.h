// kineta-cli info: describes a rule, experiment, pattern, palette, bitmap or evaluator file
// (its form, requests, embedded parts and the states it holds), as text or as JSON.
#pragma once

// Returns the exit status: 0 described, 1 the file could not be read as its kind.
int describeFile(const char* path, bool json);
