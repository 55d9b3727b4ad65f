// kineta-cli info: describes a rule, experiment, pattern, palette, bitmap, evaluator,
// soundtrack, population log or movie file (its form, requests, embedded parts and the
// states it holds), as text or as JSON. The file is read once, and never more of it than
// it holds; text from it is printed escaped (control characters as \xNN in the text form;
// JSON is always valid UTF-8, other bytes as \u00XX).
#pragma once

// Returns the exit status: 0 described, 1 the file could not be read as its kind or a
// failure was reported while it was read (failures: the count of reported failures).
int describeFile(const char* path, bool json, const int& failures);
