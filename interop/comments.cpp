#include "interop/comments.h"

#include <algorithm>

namespace interop {

std::vector<std::string> patternComments(const uint8_t* data, size_t len)
{
    std::vector<std::string> out;
    size_t at = 0;
    // In Life 1.05 "#N" asks for the normal rules; elsewhere it gives the pattern's name.
    const bool life105 = len >= 10 && std::equal(data, data + 10, reinterpret_cast<const uint8_t*>("#Life 1.05"));
    // A PNG or a bitmap has no comment lines.
    if (len >= 4 && (data[0] == 0x89 || (data[0] == 'B' && data[1] == 'M')))
        return out;
    while (at < len && out.size() < maxComments) {
        size_t end = at;
        while (end < len && data[end] != '\n')
            ++end;
        std::string line(reinterpret_cast<const char*>(data) + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        auto rest = [&](size_t from) {
            std::string t = line.substr(std::min(from, line.size()));
            if (!t.empty() && t.front() == ' ')
                t.erase(0, 1);
            if (t.size() > maxCommentLength)
                t.resize(maxCommentLength);
            return t;
        };
        if (line[0] == '!') {
            out.push_back(rest(1));
            continue;
        }
        if (line[0] != '#') {
            // The pattern starts: "x = ..." of RLE, a cell row, macrocell nodes. The
            // macrocell header "[M2]" comes before its comments.
            if (line.rfind("[M2]", 0) == 0)
                continue;
            break;
        }
        if (line.size() < 2)
            continue;
        switch (line[1]) {
        case 'C':
        case 'c':
        case 'D': out.push_back(rest(2)); break;
        case 'N':
            if (!life105)
                out.push_back("Name: " + rest(2));
            break;
        case 'O': out.push_back("Author: " + rest(2)); break;
        default: break;  // #Life, #R, #P, #G and the like are not comments
        }
    }
    return out;
}

}  // namespace interop
