// User evaluator binding: at most one own-code module or library at a time, released
// whenever another is bound, a rule is loaded, or the rule object goes away. Own-code
// modules only ever run in the own-code processor's sandbox; a library is native code and
// is loaded from a rule's request only when the user agrees.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/screen.h"
#include "engine/ownc.h"
#include "engine/worldmode.h"
#include "platform/dynlib.h"
#include "platform/elfkind.h"
#include "platform/mainwindow.h"
#include "platform/messages.h"
#include "platform/owncodecpu.h"
#include "platform/question.h"
#include "platform/shellhooks.h"
#include "engine/kernels.h"
#include "rules/rule.h"
#include "world/globals.h"

namespace {

constexpr int16_t PLANE_WIDTH = 322;
constexpr int16_t PLANE_HEIGHT = 202;
constexpr int32_t MAX_IMAGE = 32511;  // the block (image + 256) stays below 32 KiB
constexpr size_t BLOCK_HEAD = 256;

// Reads up to n bytes; fewer only at the end of the file or on an error.
size_t readUpTo(int fd, uint8_t* to, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, to + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += size_t(r);
    }
    return got;
}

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

}  // namespace

Boolean rule::loadcode(const char* rndf, int32_t epos)
{
    return bindcode(rndf, epos, nullptr);
}

Boolean rule::loadRequestedCode(const char* rndf, const char* ruleFile)
{
    return bindcode(rndf, 0, ruleFile ? ruleFile : "");
}

Boolean rule::bindcode(const char* rndf, int32_t epos, const char* askingRule)
{
    unloadowncode();
    if (!rndf)
        rndf = "";

    // Non-blocking, so that a named pipe cannot stall the open; only plain files are read.
    const int fd = open(rndf, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        showMessagef("Cannot open user evaluator file %s", rndf);
        return False;
    }

    // A record inside a rule file is always an own-code module: a rule carries no native code.
    uint8_t head[ELF_KIND_HEADER];
    const bool library = epos == 0 && isLibraryHeader(head, readUpTo(fd, head, sizeof head)) == True;

    if (library) {
        close(fd);
        if (askingRule) {
            char question[1024];
            std::snprintf(question, sizeof question,
                          "The rule %s asks to load the user evaluator library %s, which runs as native code. "
                          "Load it?",
                          askingRule, rndf);
            if (!askYesNo(question, "User Evaluator"))
                return False;
        }
        LibraryHandle h = openLibrary(rndf);
        if (!h) {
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
        auto* init = reinterpret_cast<evalInitProc>(librarySymbol(h, "evalInit"));
        evaluator = h;
        evalUpdate = update;
        // Whatever evalInit returns is the context, 0 after a failure inside the library too.
        evalContext = init ? init(hWndMain, PLANE_WIDTH, PLANE_HEIGHT, uint32_t(TABLE_SIZE)) : 0;
        return True;
    }

    // Own-code module: the whole file, or the sized record at epos.
    long long size = 0;
    if (epos == 0) {
        size = st.st_size;
        lseek(fd, 0, SEEK_SET);
    } else {
        // A record cut short reads as zeros, like a short image.
        uint8_t field[2] = {0, 0};
        if (epos > 0 && lseek(fd, off_t(epos), SEEK_SET) == off_t(epos))
            readUpTo(fd, field, 2);
        size = int16_t(uint16_t(field[0] | (field[1] << 8)));
    }
    uint8_t* block = nullptr;
    if (size >= 0 && size <= MAX_IMAGE)
        block = static_cast<uint8_t*>(std::calloc(size_t(size) + BLOCK_HEAD, 1));
    if (!block) {
        close(fd);
        showMessagef("Cannot obtain memory for %lld byte user evaluator.", size);
        return False;
    }
    readUpTo(fd, block + BLOCK_HEAD, size_t(size));
    close(fd);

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
    return True;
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
    }
}

Boolean rule::hasown() const { return (ocodeb || evaluator) ? True : False; }

Boolean rule::hasOwnCodeConfigurator() const { return (evaluator && evalConfig) ? True : False; }

void rule::configureOwnCode(evalWindow hwnd)
{
    if (evaluator && evalConfig)
        evalConfig(evalContext, hwnd);
}

void rule::runowncode(uint8_t* omap, uint8_t* newmap, Boolean torus, int16_t auxinfo)
{
    if (evaluator) {
        evalUpdate(evalContext, omap, newmap, lutab, int16_t(torus), auxinfo, generation);
        tableChanged();  // a plug-in is handed the table and may write it
    } else if (ocodeb)
        OWNC(omap, newmap, lutab, ocodes, ocodep, torus, auxinfo);
}
