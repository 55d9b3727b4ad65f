/*
 * Opens libunicorn at run time and hands out one shared table of its functions. The first
 * unicornLib call runs load, which fills the table name by name and publishes it only when every
 * name was found. Later calls return that same outcome, success or failure, without trying again.
 */
#include "platform/unicorn/unicornlib.h"

#include <dlfcn.h>

#include <mutex>

namespace {

UnicornLib lib{};
const UnicornLib* loaded = nullptr;
const char* failure = "not loaded";

template <class F>
bool resolve(void* handle, const char* name, F& f)
{
    // F is deduced from the table's field, so the cast takes its type from the Unicorn header;
    // dlsym itself checks no signature.
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}

void load()
{
    // The versioned name is what a program linked against the library would record.
    void* h = dlopen("libunicorn.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h)
        h = dlopen("libunicorn.so", RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        failure = e ? e : "libunicorn.so.2 not found";
        return;
    }
    const bool ok = resolve(h, "uc_open", lib.open) && resolve(h, "uc_close", lib.close) &&
                    resolve(h, "uc_strerror", lib.strerror) && resolve(h, "uc_mem_map_ptr", lib.mem_map_ptr) &&
                    resolve(h, "uc_mem_unmap", lib.mem_unmap) && resolve(h, "uc_mmio_map", lib.mmio_map) &&
                    resolve(h, "uc_hook_add", lib.hook_add) && resolve(h, "uc_reg_read", lib.reg_read) &&
                    resolve(h, "uc_reg_write", lib.reg_write) && resolve(h, "uc_reg_read_batch", lib.reg_read_batch) &&
                    resolve(h, "uc_reg_write_batch", lib.reg_write_batch) &&
                    resolve(h, "uc_context_alloc", lib.context_alloc) &&
                    resolve(h, "uc_context_free", lib.context_free) &&
                    resolve(h, "uc_context_save", lib.context_save) &&
                    resolve(h, "uc_context_restore", lib.context_restore) &&
                    resolve(h, "uc_emu_start", lib.emu_start) && resolve(h, "uc_emu_stop", lib.emu_stop);
    // A missing name stops the chain with the earlier fields already filled, so loaded must stay
    // null here.
    if (!ok) {
        failure = "libunicorn lacks a function the emulator needs";
        dlclose(h);
        return;
    }
    loaded = &lib;  // the handle stays open for the rest of the process
}

}  // namespace

const UnicornLib* unicornLib(const char** why)
{
    static std::once_flag once;
    // Threads that arrive during the first call wait until load has returned.
    std::call_once(once, load);
    if (!loaded && why)
        *why = failure;
    return loaded;
}
