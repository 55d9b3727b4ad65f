// Shared libraries loaded at run time (user evaluator plug-ins): open, look up, close.
// A handle is owned by whoever opened it and closed exactly once. Every library is opened
// with its symbols kept to itself, so two plug-ins never see each other's names.
#pragma once

using LibraryHandle = void*;

// Loads the library at path, resolving everything now; null on failure (see below).
LibraryHandle openLibrary(const char* path);
// The symbol as written, else in upper case (plug-ins may export "EVALUPDATE"), else the
// first of the library's own defined symbols whose name matches without regard to case
// ("EvalUpdate", "evalupdate"); null if none does.
void* librarySymbol(LibraryHandle library, const char* name);
void closeLibrary(LibraryHandle library);

// The last failure of openLibrary: the system's error number (why the file could not be
// opened, else ENOEXEC: not a library this system can load) and the loader's text.
int lastLibraryError();
const char* lastLibraryErrorText();
