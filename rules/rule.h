// rule: the 64K lookup table that the kernels read, the rule's name, the requests a rule
// file carries for its world, and the binding of at most one user evaluator (own-code
// module or library). The object owns the table block (allocated once, zero-filled, never
// moved: lutab == lubuf always) and whatever evaluator is bound.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/boolean.h"
#include "engine/worldtype.h"
#include "platform/atomicfile.h"
#include "platform/owncodecpu.h"
#include "platform/readfile.h"

// Opcodes of a rule file. The run codes are shared with compressed binary patterns.
enum rlcomp : uint8_t {
    RLUNCOMP = 1,   // raw tail of the table
    RLRUN = 2,      // count-1, value
    RLONEB = 3,     // one value
    RLUNCS = 4,     // count-1, then count literal values
    RLCOPYB = 5,    // copy of an earlier page
    RLEND = 6,      // end of the opcode stream
    RSHTEXT = 64,   // horizontal texture planes b, n
    RSVTEXT = 65,   // vertical texture planes b, n
    RSRAND = 66,    // random-input planes b, n
    RSPAT = 67,     // requested pattern name
    RSPAL = 68,     // requested palette name
    RSEPAT = 69,    // position of the embedded pattern
    RSEPAL = 70,    // position of the embedded palette
    RSRSEED = 71,   // initial random fill b, n, density
    RSOCODE = 72,   // requested evaluator library name
    RSEOCODE = 73,  // position of the embedded own-code module record
};

// Number of set bits of each byte value.
inline constexpr std::array<uint8_t, 256> bitcount = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 1; v < 256; ++v)
        t[v] = uint8_t(t[v >> 1] + (v & 1));
    return t;
}();

// The plug-in entry points use the C calling convention.
extern "C" {
typedef void kinetaEvalUpdateFn(uint32_t context, uint8_t* oldPlane, uint8_t* newPlane, uint8_t* table, int16_t torus,
                                int16_t aux, int32_t generation);
typedef uint32_t kinetaEvalInitFn(void* window, int16_t width, int16_t height, uint32_t tablesize);
typedef void kinetaEvalConfigFn(uint32_t context, void* window);
typedef void kinetaEvalTermFn(uint32_t context);
}

class rule {
public:
    // The parent window handed to a plug-in; opaque to the core.
    using evalWindow = void*;
    using evalUpdateProc = kinetaEvalUpdateFn*;
    using evalInitProc = kinetaEvalInitFn*;
    using evalConfigProc = kinetaEvalConfigFn*;
    using evalTermProc = kinetaEvalTermFn*;

    static constexpr size_t TABLE_SIZE = 65536;

    rule();
    ~rule();
    rule(const rule&) = delete;
    rule& operator=(const rule&) = delete;

    uint8_t* ltab() const { return lutab; }
    const char* name() const { return currule; }
    // The name a save records; for writers that save through a scratch file first.
    void setname(const char* n) { std::snprintf(currule, sizeof currule, "%s", n ? n : ""); }
    // The world-type request as the file holds it: any byte, None when the file has none.
    WorldType world() const { return WorldType(reqworld); }
    // The world type a saved rule asks for.
    void setworld(WorldType type) { reqworld = int8_t(type); }
    int16_t rand() const { return reqrand; }
    int16_t auxp() const { return reqauxp; }
    void htext(int16_t& hb, int16_t& hn) const
    {
        hb = texthb;
        hn = texthn;
    }
    void vtext(int16_t& vb, int16_t& vn) const
    {
        vb = textvb;
        vn = textvn;
    }
    void rbits(int16_t& rb, int16_t& rn) const
    {
        rb = randb;
        rn = randn;
    }
    void rseed(int16_t& rb, int16_t& rn, int16_t& rp) const
    {
        rb = rseedb;
        rn = rseedn;
        rp = rseedp;
    }
    void setrseed(int16_t rb, int16_t rn, int16_t rp)
    {
        rseedb = rb;
        rseedn = rn;
        rseedp = rp;
    }
    int16_t getrandth() const { return lastrandth; }
    const char* rpat() const { return patreq[0] ? patreq : nullptr; }
    const char* rpal() const { return palreq[0] ? palreq : nullptr; }
    const char* rocode() const { return ocodereq[0] ? ocodereq : nullptr; }
    int32_t repat() const { return embpat; }
    int32_t repal() const { return embpal; }
    int32_t reocode() const { return embocode; }

    // Replaces the rule: "" is the identity, a name with "(" and ")" that is not the name
    // of an existing file an algorithmic rule, a rule string (B3/S23, 23/3/8, MAP...) that
    // names no existing file that rule, anything else a rule file. Requests are reset
    // first, also when the load fails.
    Boolean load(const char* rndf);
    // load for a rule string (B3/S23, 23/3/8, MAP...) whatever files exist: for a rule that
    // a pattern file names.
    Boolean loadstring(const char* text);
    // The bytes of the rule file the last load read (null after any other load), so that
    // its embedded parts are read from the same version of the file.
    FileBytes loadedFile() const { return lastFile; }
    void releaseLoadedFile() { lastFile.reset(); }
    // Writes the rule file; dexp adds the two experiment position records (zeros).
    // The target is replaced only when every byte was written.
    Boolean dump(const char* filename, Boolean dexp);
    // dump's bytes into a save already opened (an experiment adds its parts after them);
    // false on a write error, reporting nothing.
    bool writeTo(AtomicFile& out, Boolean dexp) const;
    // A new random rule with the last sparseness; requests and evaluator stay.
    void randomise();

    // User evaluator binding and calls.
    Boolean loadcode(const char* rndf, int32_t epos);
    // loadcode for an evaluator a rule file names: a native library is loaded only when the
    // user says yes to loading it for that rule; an own-code module needs no question.
    Boolean loadRequestedCode(const char* rndf, const char* ruleFile);
    Boolean hasown() const;
    // An own-code module (not a library) is bound.
    bool hasModule() const { return ocodeb != nullptr; }
    Boolean hasOwnCodeConfigurator() const;
    void configureOwnCode(evalWindow hwnd);
    // False when the generation was given up while it ran (see OWNC): keep the world.
    // A bound plug-in is first made to fit the map's size (fitEvaluator).
    Boolean runowncode(uint8_t* omap, uint8_t* newmap, Boolean torus, int16_t auxinfo);
    // Tells a bound plug-in that the world is now width x height cells: evalTerm, then
    // evalInit with the new plane size (width + 2, height + 2); the new context replaces
    // the old. Nothing happens when the plug-in was given that size already or has no
    // evalInit (it cannot be told).
    void fitEvaluator(int width, int height);

    // The compressed form of one 256-entry page, appended to out (what pagerun writes).
    static void encodePage(const uint8_t* page, std::vector<uint8_t>& out);

private:
    friend struct ruleTestPeer;  // lets tests bind a module image without a loader

    void initreq();
    void identity();
    Boolean algorithmic(const char* rndf);
    // A rule string such as B3/S23 or 23/3/8 (interop/rulestring.h); reports what is wrong.
    Boolean rulestring(const char* text);
    void totrule(int16_t totcode, Boolean history);
    void nlukyrule(int32_t nluky);
    void randrule(int16_t thresh);
    static void pagerun(const uint8_t* buf, FILE* fp);
    void unloadowncode();
    // loadcode's work; askingRule non-null: the rule file on whose behalf a library is asked for.
    Boolean bindcode(const char* rndf, int32_t epos, const char* askingRule);

    FileBytes lastFile;
    uint8_t* lubuf;
    uint8_t* lutab;
    char currule[256];
    int8_t reqworld;
    int8_t reqrand;
    int8_t reqauxp;
    int16_t texthb, texthn;
    int16_t textvb, textvn;
    int16_t randb, randn;
    int16_t rseedb, rseedn;
    int16_t rseedp;
    char patreq[256];
    char palreq[256];
    char ocodereq[256];
    int16_t lastrandth;
    int32_t embpat;
    int32_t embpal;
    int32_t embocode;
    uint8_t* ocodeb;        // module block from std::calloc: 256 zero bytes, then the image
    uint8_t* ocodep;        // ocodeb + 256
    OwnCodeModule* ocodes;  // executable view made by the own-code processor
    int16_t ocodesize;
    void* evaluator;  // library handle, null = none
    uint32_t evalContext;
    evalUpdateProc evalUpdate;
    evalConfigProc evalConfig;
    evalTermProc evalTerm;
    evalInitProc evalInit = nullptr;
    // The plane size the bound plug-in's evalInit was given.
    int16_t evalPlaneW = 0, evalPlaneH = 0;
};
