#include "spinquad_message.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// spinquad-qt.so lives in the same directory as this plug-in.
std::string companionPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&spinquadMessage), &info) || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    return path + "spinquad-qt.so";
}

bool showWithQt(void* parent, const char* text, const char* caption)
{
    // Only borrow Qt from a process that already runs it; never pull it in ourselves.
    void* widgets = dlopen("libQt6Widgets.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!widgets)
        return false;
    dlclose(widgets);
    const std::string path = companionPath();
    void* companion = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!companion)
        return false;
    auto* show = reinterpret_cast<spinquadQtMessageFn*>(dlsym(companion, "spinquadQtMessage"));
    const bool shown = show && show(parent, text, caption) != 0;
    dlclose(companion);
    return shown;
}

}  // namespace

void spinquadMessage(void* parent, const char* text, const char* caption)
{
    if (!showWithQt(parent, text, caption))
        std::fprintf(stderr, "%s: %s\n", caption, text);
}
