// Runs a fuzz harness over files, once each, in order: the committed corpus and the
// crashers found so far become ordinary tests, and a crasher fails every run, not only
// the fuzz runs that happen to reach it again.
//   replay_NAME FILE|DIR...   (a directory stands for the files in it, sorted by name)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path p = argv[i];
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            std::vector<fs::path> files;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file())
                    files.push_back(e.path());
            if (files.empty()) {
                std::fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[i]);
                return 1;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (fs::is_regular_file(p, ec)) {
            inputs.push_back(p);
        } else {
            std::fprintf(stderr, "%s: %s is neither a file nor a directory\n", argv[0], argv[i]);
            return 1;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: %s FILE|DIR...\n", argv[0]);
        return 1;
    }
    for (const fs::path& p : inputs) {
        // Named first, so that the input that brings the process down is the last one shown.
        std::printf("%s\n", p.c_str());
        std::fflush(stdout);
        std::ifstream in(p, std::ios::binary);
        // A block of exactly the input's size, so that a read past its end leaves the block.
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%zu inputs\n", inputs.size());
    return 0;
}
