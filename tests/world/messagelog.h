// What the user was told during a call, as short strings: "box! text" for a message box
// with the error icon, "box text" for one without, "err text" for a standard-error line.
#pragma once

#include <string>
#include <vector>

#include "platform/messages.h"

inline std::vector<std::string> told(const RecordingMessageSink& sink)
{
    std::vector<std::string> out;
    for (const auto& e : sink.entries)
        out.push_back((e.isDiagnostic ? "err " : e.icon == MessageIcon::Error ? "box! " : "box ") + e.text);
    return out;
}
