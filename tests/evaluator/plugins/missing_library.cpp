// The library needs_library.jco depends on; it is never where the loader looks.
extern "C" int evaltestMissingLibraryFunction() { return 1; }
