#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: kineta-cli [--version]\n");
        return 0;
    }
    std::printf("kineta-cli %s\n", KINETA_VERSION);
    return 0;
}
