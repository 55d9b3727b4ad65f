#include "platform/dynlib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

void* librarySymbol(LibraryHandle library, const char* name)
{
    if (!library || !name)
        return nullptr;
    if (void* p = dlsym(library, name))
        return p;
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return dlsym(library, upper.c_str());
}

void closeLibrary(LibraryHandle library)
{
    if (library)
        dlclose(library);
}

int lastLibraryError() { return lastError; }
const char* lastLibraryErrorText() { return lastText.c_str(); }
