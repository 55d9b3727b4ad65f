// User evaluator binding: at most one own-code module or library at a time, released
// whenever another is bound, a rule is loaded, or the rule object goes away. Own-code
// modules only ever run in the own-code processor's sandbox; a library is native code and
// is loaded from a rule's request only when the user agrees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "rules/ownc.h"
#include "engine/worldmode.h"
#include "platform/dynlib.h"
#include "platform/elfkind.h"
#include "platform/mainwindow.h"
#include "platform/messages.h"
#include "platform/owncodecpu.h"
#include "platform/question.h"
#include "platform/readfile.h"
#include "platform/shellhooks.h"
#include "engine/kernels.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

constexpr int32_t MAX_IMAGE = 32511;  // the block (image + 256) stays below 32 KiB
constexpr size_t BLOCK_HEAD = 256;

// The file name without its directory ("\", else "/", else ":") and without its extension.
std::string libraryName(const char* path)
{
    std::string name = path;
    size_t cut = name.rfind('\\');
    if (cut == std::string::npos)
        cut = name.rfind('/');
    if (cut == std::string::npos)
        cut = name.rfind(':');
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// A name for a question: whole up to a length a box can show, else its start and end.
std::string elideMiddle(const std::string& name)
{
    constexpr size_t MOST = 160, HEAD = 60;
    if (name.size() <= MOST)
        return name;
    return name.substr(0, HEAD) + "..." + name.substr(name.size() - (MOST - HEAD - 3));
}

}  // namespace

Boolean rule::loadcode(const char* rndf, int32_t epos) { return bindcode(rndf, epos, nullptr); }

Boolean rule::loadRequestedCode(const char* rndf, const char* ruleFile)
{
    return bindcode(rndf, 0, ruleFile ? ruleFile : "");
}

Boolean rule::bindcode(const char* rndf, int32_t epos, const char* askingRule)
{
    unloadowncode();
    if (!rndf)
        rndf = "";

    // Only plain files are read; a named pipe or a device is refused, never waited on.
    std::string why;
    const FileBytes bytes = readRegularFile(rndf, &why);
    if (!bytes) {
        showMessagef("Cannot open user evaluator file %s", printable(rndf).c_str());
        reportFileFailure(rndf, why);
        return False;
    }
    const std::vector<uint8_t>& file = *bytes;

    // A record inside a rule file is always an own-code module: a rule carries no native code.
    const bool library = epos == 0 && isLibraryHeader(file.data(), std::min(file.size(), ELF_KIND_HEADER)) == True;

    if (library) {
        if (askingRule) {
            // Whole names however long: the part that says native code is never cut off.
            const std::string question = "The rule " + elideMiddle(printable(askingRule)) +
                                         " asks to load the user evaluator library " + elideMiddle(printable(rndf)) +
                                         ", which runs as native code. Load it?";
            const std::string detail = "Rule file: " + printable(askingRule) + "\nLibrary: " + printable(rndf);
            if (!askYesNo(question.c_str(), "User Evaluator", detail.c_str()))
                return False;
        }
        LibraryHandle h = openLibrary(rndf);
        if (!h) {
            // The loader's own words say what is wrong: a missing symbol or dependency.
            const char* why = lastLibraryErrorText();
            if (why && *why)
                showMessagef("Cannot load user evaluator: error %d: %s", lastLibraryError(), why);
            else
                showMessagef("Cannot load user evaluator: error %d", lastLibraryError());
            return False;
        }
        auto* update = reinterpret_cast<evalUpdateProc>(librarySymbol(h, "evalUpdate"));
        if (!update) {
            closeLibrary(h);
            showMessage("User evaluator contains no evalUpdate procedure.");
            return False;
        }
        std::snprintf(ocodereq, sizeof ocodereq, "%s", libraryName(rndf).c_str());
        evalConfig = reinterpret_cast<evalConfigProc>(librarySymbol(h, "evalConfig"));
        evalTerm = reinterpret_cast<evalTermProc>(librarySymbol(h, "evalTerm"));
        evalInit = reinterpret_cast<evalInitProc>(librarySymbol(h, "evalInit"));
        evaluator = h;
        evalUpdate = update;
        // The planes of the world as it is: its width and height with the border ring
        // (322 x 202 in the 320 x 200 world).
        evalPlaneW = int16_t(amap.width() + 2);
        evalPlaneH = int16_t(amap.height() + 2);
        // Whatever evalInit returns is the context, 0 after a failure inside the library too.
        evalContext = evalInit ? evalInit(hWndMain, evalPlaneW, evalPlaneH, uint32_t(TABLE_SIZE)) : 0;
        return True;
    }

    // Own-code module: the whole file, or the sized record at epos.
    long long size = 0;
    size_t from = 0;  // where the image starts in the file
    if (epos == 0) {
        size = (long long)file.size();
    } else {
        // A record cut short reads as zeros, like a short image.
        uint8_t field[2] = {0, 0};
        if (epos > 0 && uint64_t(epos) < file.size())
            std::memcpy(field, file.data() + epos, std::min<size_t>(2, file.size() - size_t(epos)));
        size = int16_t(uint16_t(field[0] | (field[1] << 8)));
        from = epos > 0 ? size_t(epos) + 2 : file.size();
    }
    uint8_t* block = nullptr;
    if (size >= 0 && size <= MAX_IMAGE)
        block = static_cast<uint8_t*>(std::calloc(size_t(size) + BLOCK_HEAD, 1));
    if (!block) {
        showMessagef("Cannot obtain memory for %lld byte user evaluator.", size);
        return False;
    }
    if (from < file.size())
        std::memcpy(block + BLOCK_HEAD, file.data() + from, std::min<size_t>(size_t(size), file.size() - from));

    OwnCodeCpu* cpu = ownCodeCpu();
    if (!cpu) {
        std::free(block);
        showMessage("Own-code user evaluators cannot run in this program: it has no processor for them.");
        return False;
    }
    OwnCodeModule* entry = cpu->makeExecutable(block, size_t(size) + BLOCK_HEAD);
    if (!entry) {
        std::free(block);
        showMessagef("Cannot obtain memory for %lld byte user evaluator.", size);
        return False;
    }
    ocodeb = block;
    ocodep = block + BLOCK_HEAD;
    ocodes = entry;
    ocodesize = int16_t(size);
    ascreen.setgeneration(0);
    slapdash();
    // A warning, not a refusal: the world may still be given the module's size before it
    // runs (turn() refuses to run it until then).
    if (!amap.geometry().isDefault()) {
        const std::string text = "The own-code module " + printable(rndf) +
                                 " runs only in the 320 x 200 world (its code is written for that world's "
                                 "322-byte rows); this world is " +
                                 std::to_string(amap.width()) + " x " + std::to_string(amap.height()) +
                                 ". Choose the 320 x 200 world size to run it.";
        warning(text.c_str());
    }
    return True;
}

void rule::fitEvaluator(int width, int height)
{
    const int16_t w = int16_t(width + 2), h = int16_t(height + 2);
    if (!evaluator || !evalInit || (w == evalPlaneW && h == evalPlaneH))
        return;
    // The plug-in may keep buffers of the old size in its context: it lets them go and
    // starts again with the new size, as it would after a fresh load.
    if (evalTerm)
        evalTerm(evalContext);
    evalPlaneW = w;
    evalPlaneH = h;
    evalContext = evalInit(hWndMain, w, h, uint32_t(TABLE_SIZE));
}

void rule::unloadowncode()
{
    if (ocodeb) {
        if (ocodes && ownCodeCpu())
            ownCodeCpu()->release(ocodes);
        std::free(ocodeb);
        ocodeb = ocodep = nullptr;
        ocodes = nullptr;
        ocodesize = 0;
    }
    if (evaluator) {
        if (evalTerm)
            evalTerm(evalContext);
        closeLibrary(evaluator);
        evaluator = nullptr;
        evalContext = 0;
        evalUpdate = nullptr;
        evalConfig = nullptr;
        evalTerm = nullptr;
        evalInit = nullptr;
        evalPlaneW = evalPlaneH = 0;
    }
}

Boolean rule::hasown() const { return (ocodeb || evaluator) ? True : False; }

Boolean rule::hasOwnCodeConfigurator() const { return (evaluator && evalConfig) ? True : False; }

void rule::configureOwnCode(evalWindow hwnd)
{
    if (evaluator && evalConfig)
        evalConfig(evalContext, hwnd);
}

Boolean rule::runowncode(uint8_t* omap, uint8_t* newmap, Boolean torus, int16_t auxinfo)
{
    if (evaluator) {
        fitEvaluator(amap.width(), amap.height());
        // The plug-in interface holds 32 bits: past 2^31 - 1 it is given the count modulo
        // 2^31, which keeps the count's parity and is never negative.
        evalUpdate(evalContext, omap, newmap, lutab, int16_t(torus), auxinfo, int32_t(generation & INT32_MAX));
        tableChanged();  // a plug-in is handed the table and may write it
    } else if (ocodeb) {
        return OWNC(omap, newmap, lutab, ocodes, ocodep, torus, auxinfo);
    }
    return True;
}
