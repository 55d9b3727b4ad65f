#include "platform/dynlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string>

namespace {
int lastError = 0;
std::string lastText;
}

LibraryHandle openLibrary(const char* path)
{
    dlerror();
    // A bare name would send dlopen searching the library path; a plug-in is always a file.
    std::string file = path ? path : "";
    if (file.find('/') == std::string::npos)
        file = "./" + file;
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* text = dlerror();
        lastText = text ? text : "";
        // The loader keeps no error number of its own: a file that cannot even be opened
        // says why, any other refusal means the file is no loadable library.
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            lastError = errno ? errno : ENOENT;
        } else {
            close(fd);
            lastError = ENOEXEC;
        }
    }
    return h;
}

namespace {

// The number of entries of a dynamic symbol table, from its GNU hash table: one past the
// highest symbol any bucket's chain reaches.
[[maybe_unused]] size_t gnuHashSymbols(const uint32_t* gnu)
{
    const uint32_t buckets = gnu[0], first = gnu[1], bloomWords = gnu[2];
    const uint32_t* bucket = gnu + 4 + size_t(bloomWords) * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chain = bucket + buckets;
    uint32_t last = 0;
    for (uint32_t i = 0; i < buckets; ++i)
        last = bucket[i] > last ? bucket[i] : last;
    if (last < first)
        return first;
    while (!(chain[last - first] & 1))
        ++last;
    return size_t(last) + 1;
}

// Looks through the library's dynamic symbol table for a defined function or object whose
// name equals name without regard to case, and resolves that exact name.
void* symbolAnyCase(LibraryHandle library, const char* name)
{
#ifdef __EMSCRIPTEN__
    // A web page loads no ELF libraries, so there is no symbol table to look through.
    (void)library;
    (void)name;
    return nullptr;
#else
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return nullptr;
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    size_t stringsSize = 0;
    const uint32_t* hash = nullptr;
    const uint32_t* gnuHash = nullptr;
    // The loader has made these addresses absolute on most systems; a small one is still
    // relative to the library's base.
    auto at = [map](ElfW(Addr) p) { return p < map->l_addr ? p + map->l_addr : p; };
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB: symbols = reinterpret_cast<const ElfW(Sym)*>(at(d->d_un.d_ptr)); break;
        case DT_STRTAB: strings = reinterpret_cast<const char*>(at(d->d_un.d_ptr)); break;
        case DT_STRSZ: stringsSize = size_t(d->d_un.d_val); break;
        case DT_HASH: hash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
        case DT_GNU_HASH: gnuHash = reinterpret_cast<const uint32_t*>(at(d->d_un.d_ptr)); break;
        default: break;
        }
    }
    if (!symbols || !strings)
        return nullptr;
    const size_t count = hash ? hash[1] : gnuHash ? gnuHashSymbols(gnuHash) : 0;
    for (size_t i = 1; i < count; ++i) {
        const ElfW(Sym)& s = symbols[i];
        const int type = ELF64_ST_TYPE(s.st_info);
        if (s.st_shndx == SHN_UNDEF || s.st_name >= stringsSize || (type != STT_FUNC && type != STT_OBJECT))
            continue;
        const char* candidate = strings + s.st_name;
        if (strncasecmp(candidate, name, stringsSize - s.st_name) == 0 && strcasecmp(candidate, name) == 0)
            return dlsym(library, candidate);
    }
    return nullptr;
#endif
}

}  // namespace

void* librarySymbol(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    if (void* p = dlsym(library, name))
        return p;
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (void* p = dlsym(library, upper.c_str()))
        return p;
    return symbolAnyCase(library, name);
}

void closeLibrary(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

int lastLibraryError() { return lastError; }
const char* lastLibraryErrorText() { return lastText.c_str(); }
