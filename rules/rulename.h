// The rule's name as the dashboard shows it: a rule built from a rule string keeps its
// canonical name whole (slashes and grid too); any other name (a file's path, a generated
// rule's name) is cut at its last '.', then to what follows its last '\', '/' or ':'.
#pragma once

#include <string>

std::string shownRuleName(const char* name);
