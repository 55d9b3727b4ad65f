// gzip files (.rle.gz, .mc.gz): inflated through zlib before a reader sees them, within
// the same bound as any pattern file, so that a small file that inflates to gigabytes is
// refused rather than read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace interop {

inline bool isGzip(const uint8_t* data, size_t len) { return len >= 2 && data[0] == 0x1f && data[1] == 0x8b; }

// The whole stream into out; false with error when it is damaged, cut short or would
// inflate past limit bytes.
bool gunzip(const uint8_t* data, size_t len, size_t limit, std::vector<uint8_t>& out, std::string& error);

// The first bytes it inflates to (at most size), for telling the format; 0 when none.
size_t gunzipHead(const uint8_t* data, size_t len, uint8_t* head, size_t size);

}  // namespace interop
