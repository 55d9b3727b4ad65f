#include "platform/elfkind.h"

#include <elf.h>

namespace {

[[maybe_unused]] constexpr uint8_t ourClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr uint8_t ourData = ELFDATA2LSB;
#else
constexpr uint8_t ourData = ELFDATA2MSB;
#endif

#if defined(__x86_64__)
constexpr uint16_t ourMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t ourMachine = EM_386;
#elif defined(__aarch64__)
constexpr uint16_t ourMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr uint16_t ourMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t ourMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t ourMachine = EM_PPC64;
#elif defined(__EMSCRIPTEN__)
// No native library can run in a web page: any shared object counts as one, so that it
// is refused as a library rather than taken for an own-code module.
#define KINETA_ANY_ELF_LIBRARY 1
#else
#error "no ELF machine number known for this processor"
#endif

// e_type and e_machine are in the file's own byte order, which is ours when it passed.
[[maybe_unused]] uint16_t half(const uint8_t* p)
{
    return ourData == ELFDATA2LSB ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

}  // namespace

Boolean isLibraryHeader(const uint8_t* head, size_t length)
{
    if (!head || length < ELF_KIND_HEADER)
        return False;
    if (head[EI_MAG0] != ELFMAG0 || head[EI_MAG1] != ELFMAG1 || head[EI_MAG2] != ELFMAG2 || head[EI_MAG3] != ELFMAG3)
        return False;
#ifdef KINETA_ANY_ELF_LIBRARY
    return (head[16] == ET_DYN && head[17] == 0) || (head[16] == 0 && head[17] == ET_DYN) ? True : False;
#else
    if (head[EI_CLASS] != ourClass || head[EI_DATA] != ourData)
        return False;
    // e_type at 16, e_machine at 18: the same offsets in both classes.
    if (half(head + 16) != ET_DYN || half(head + 18) != ourMachine)
        return False;
    return True;
#endif
}
