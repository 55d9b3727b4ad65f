// The Unicorn engine's functions, resolved from libunicorn when the first own-code module
// is made rather than linked at start-up: the library is large (its relocations alone cost
// a few milliseconds), and most runs of the batch tool, the Python package and the desktop
// program never run a module. The table is filled once and never changes afterwards.
#pragma once

#include <unicorn/unicorn.h>

struct UnicornLib {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_strerror) strerror;
    decltype(&::uc_mem_map_ptr) mem_map_ptr;
    decltype(&::uc_mem_unmap) mem_unmap;
    decltype(&::uc_mmio_map) mmio_map;
    decltype(&::uc_hook_add) hook_add;
    decltype(&::uc_reg_read) reg_read;
    decltype(&::uc_reg_write) reg_write;
    decltype(&::uc_reg_read_batch) reg_read_batch;
    decltype(&::uc_reg_write_batch) reg_write_batch;
    decltype(&::uc_context_alloc) context_alloc;
    decltype(&::uc_context_free) context_free;
    decltype(&::uc_context_save) context_save;
    decltype(&::uc_context_restore) context_restore;
    decltype(&::uc_emu_start) emu_start;
    decltype(&::uc_emu_stop) emu_stop;
};

// Loads the library on the first call (later calls only look); null, with the loader's
// reason in *why when given, if it cannot be loaded or lacks a function.
const UnicornLib* unicornLib(const char** why = nullptr);
