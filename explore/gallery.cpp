/*
 * Saves the files of the finds an exploration keeps and builds the web page that shows them.
 * GalleryFiles::write renders a world as a small PNG and stores the rule, either with its world in
 * one experiment file or alone beside an RLE pattern; prepare has to make the two directories
 * first. Several threads may write at once, sharing a set of finished candidates and the first
 * failure, both under one mutex. galleryHtml works apart from this: it turns rows and finds into
 * one HTML string with its own script for sorting and paging.
 */
#include "explore/gallery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/experiment.h"
#include "display/palette.h"
#include "engine/plane.h"
#include "interop/png.h"
#include "interop/rle.h"
#include "platform/atomicfile.h"
#include "rules/rule.h"
#include "world/map.h"

namespace {

// One pass over the input, so the & of an entity it has just added is not escaped again. The
// single quote passes unchanged, so attributes built with this must use double quotes.
std::string html(const std::string& s)
{
    std::string o;
    for (char c : s) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        default: o += c;
        }
    }
    return o;
}

std::string fixed(double v, int places)
{
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", places, v);
    return b;
}

// Plane-0 population over the run as a small line plot, its vertical axis fitted to the
// curve after the start (the start soup's population would squash everything after it to
// the bottom); the start point is drawn clamped to the plot.
std::string plot(const Measures& m)
{
    const int W = 120, H = 36;
    const size_t n = m.pop0Series.size();
    int32_t lo = m.pop0Series[n > 1 ? 1 : 0], hi = lo;
    for (size_t i = 1; i < n; ++i) {
        lo = std::min(lo, m.pop0Series[i]);
        hi = std::max(hi, m.pop0Series[i]);
    }
    // A flat curve sits in the middle; a small range still fills the plot.
    const double span = hi > lo ? double(hi - lo) : 1.0;
    // A flat curve at 500 gets base 499.5 and span 1, so v is 0.5 and y is 18, the middle. With lo
    // 200 and hi 400, a sample of 250 gives v = 0.25 and y = 26.5.
    const double base = hi > lo ? double(lo) : double(lo) - 0.5;
    std::string pts;
    for (size_t i = 0; i < n; ++i) {
        double x = double(i) * W / double(n - 1);
        double v = std::clamp((double(m.pop0Series[i]) - base) / span, 0.0, 1.0);
        // SVG counts y downwards, so v = 0 lands on 35 and v = 1 on 1, which leaves a margin for
        // the width of the line.
        double y = H - 1 - v * (H - 2);
        pts += (i ? " " : "") + fixed(x, 1) + "," + fixed(y, 1);
    }
    return "<svg width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) + "\" viewBox=\"0 0 " +
           std::to_string(W) + " " + std::to_string(H) + "\"><title>plane 0, " + std::to_string(lo) + " to " +
           std::to_string(hi) + " cells after the start (" + std::to_string(m.pop0Series[0]) +
           " at the start)</title><rect width=\"100%\" height=\"100%\" fill=\"#111\"/><polyline fill=\"none\" "
           "stroke=\"#6c6\" stroke-width=\"1.5\" points=\"" +
           pts + "\"/></svg>";
}

bool makeDir(const std::string& d)
{
    // EEXIST also comes back for a plain file of that name, so stat has to confirm a directory.
    // stat follows links, so a link to a directory passes. Missing parents are not created.
    if (::mkdir(d.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st {};
        return ::stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return false;
}

}  // namespace

std::vector<uint8_t> thumbnailStates(const uint8_t* plane, const Geometry& g)
{
    std::vector<uint8_t> states(size_t(WORLD_W) * WORLD_H, 0);
    const int w = g.width(), h = g.height();
    // A world that fits is enlarged by a whole factor; one too large in either direction is
    // reduced by blocks below. Both ways the picture is WORLD_W x WORLD_H, and pixels outside the
    // world keep state 0.
    if (w <= WORLD_W && h <= WORLD_H) {
        // Each cell as an f x f square, the picture centred.
        const int f = std::min(WORLD_W / w, WORLD_H / h);
        const int x0 = (WORLD_W - w * f) / 2, y0 = (WORLD_H - h * f) / 2;
        for (int y = 0; y < h * f; ++y)
            for (int x = 0; x < w * f; ++x)
                states[size_t(y0 + y) * WORLD_W + size_t(x0 + x)] = stateOf(plane[g.cellOffset(x / f, y / f)]);
        return states;
    }
    // b x b blocks of cells a pixel (the last row and column of blocks may be cut short).
    const int b = std::max((w + WORLD_W - 1) / WORLD_W, (h + WORLD_H - 1) / WORLD_H);
    // b rounds up, so a world two and a half times WORLD_W wide takes a b of at least 3, and pw
    // and ph then fit the picture.
    const int pw = (w + b - 1) / b, ph = (h + b - 1) / b;
    const int x0 = (WORLD_W - pw) / 2, y0 = (WORLD_H - ph) / 2;
    // One histogram of 256 stored byte values for each block of the current block row. It is
    // cleared before the next block row, so its size does not grow with the height.
    std::vector<uint32_t> count(size_t(pw) * 256);
    for (int py = 0; py < ph; ++py) {
        std::fill(count.begin(), count.end(), 0);
        for (int y = py * b; y < std::min(h, (py + 1) * b); ++y) {
            const uint8_t* row = plane + g.cellOffset(0, y);
            for (int x = 0; x < w; ++x)
                ++count[size_t(x / b) * 256 + row[x]];
        }
        for (int px = 0; px < pw; ++px) {
            const uint32_t* c = &count[size_t(px) * 256];
            // State 0 takes no part in the contest: one cell of state 5 among eight of state 0
            // makes the pixel 5, so sparse patterns stay visible. A block of nothing but state 0
            // keeps best = 0.
            int best = 0;
            uint32_t most = 0;
            // By state value, so that a tie goes to the lower state.
            for (int s = 1; s < 256; ++s) {
                const uint32_t n = c[byteOf(uint8_t(s))];
                if (n > most) {
                    most = n;
                    best = s;
                }
            }
            states[size_t(y0 + py) * WORLD_W + size_t(x0 + px)] = uint8_t(best);
        }
    }
    return states;
}

// Returns the PNG's bytes, or an empty string when encoding fails. The encoder's message is
// dropped, and GalleryFiles::write treats the empty string as a failed thumbnail.
std::string thumbnailPng(const uint8_t* plane, const PaletteTable& pal, const Geometry& g)
{
    std::vector<uint8_t> states;
    if (g.isDefault()) {
        states.resize(size_t(WORLD_W) * WORLD_H);
        for (int y = 0; y < WORLD_H; ++y)
            for (int x = 0; x < WORLD_W; ++x)
                states[size_t(y) * WORLD_W + size_t(x)] = stateOf(plane[cellOffset(x, y)]);
    } else {
        states = thumbnailStates(plane, g);
    }
    std::vector<std::array<uint8_t, 3>> palette(256);
    for (size_t i = 0; i < 256; ++i)
        palette[i] = {colour8(pal[i][0]), colour8(pal[i][1]), colour8(pal[i][2])};
    std::vector<uint8_t> file;
    std::string error;
    if (!interop::writePng(states, palette, file, error))
        return "";
    return std::string(file.begin(), file.end());
}

// The wrap setting counts for the default case alone; the Sum8 and Sum4 worlds ignore it.
WorldType worldRequest(const RunSettings& s)
{
    switch (s.world) {
    case ExploreWorld::Sum8: return WorldType::Sum8;
    case ExploreWorld::Sum4: return WorldType::Sum4;
    default: return withWrap(WorldType::TwoD, s.wrap);
    }
}

// Copies PLANE_SIZE bytes into a fresh map, so plane must hold at least that many.
// GalleryFiles::write comes here when separatePatterns() is false.
bool writeExperiment(const std::string& path, const uint8_t* table, const std::string& name, WorldType world,
                     const uint8_t* plane, const PaletteTable& palette, bool durable)
{
    rule r;
    std::memcpy(r.ltab(), table, rule::TABLE_SIZE);
    r.setname(name.c_str());
    r.setworld(world);
    map m;
    std::memcpy(m.oldv(), plane, PLANE_SIZE);
    return writeExperimentFile(path.c_str(), r, m, palette, durable);
}

bool GalleryFiles::mayKeep(const Measures& m) { return m.cls == RuleClass::Complex || m.cls == RuleClass::Chaotic; }

// These names are relative to the output directory, which write puts in front. k keeps the finds
// apart, and the rule file and pattern of one find differ in their extension alone.
std::string GalleryFiles::experimentName(uint64_t k) { return "experiments/" + std::to_string(k) + ".jc"; }
std::string GalleryFiles::thumbnailName(uint64_t k) { return "thumbnails/" + std::to_string(k) + ".png"; }
std::string GalleryFiles::patternName(uint64_t k) { return "experiments/" + std::to_string(k) + ".rle"; }

namespace {

// The find's rule alone, as the desktop program saves a rule.
bool writeRuleFile(const std::string& path, const uint8_t* table, const std::string& name, WorldType world)
{
    rule r;
    std::memcpy(r.ltab(), table, rule::TABLE_SIZE);
    r.setname(name.c_str());
    r.setworld(world);
    AtomicFile out;
    out.setDurable(false);
    // commit runs after open and writeTo have both succeeded; a failure at any step goes to
    // discard, so a half-written rule is not committed.
    if (!out.open(path.c_str()) || !r.writeTo(out, False) || !out.commit()) {
        out.discard();
        return false;
    }
    return true;
}

// The visible world of a plane laid out by g as an RLE pattern of its size (no rule named:
// opening it keeps the rule in use, the find's rule once its K.jc is loaded).
bool writeWorldRle(const std::string& path, const uint8_t* plane, const Geometry& g)
{
    std::vector<uint8_t> states(g.cells());
    for (int y = 0; y < g.height(); ++y) {
        const uint8_t* row = plane + g.cellOffset(0, y);
        uint8_t* to = states.data() + size_t(y) * size_t(g.width());
        for (int x = 0; x < g.width(); ++x)
            to[x] = stateOf(row[x]);
    }
    return writeFileAtomically(path, interop::writeRleBlock(states, g.width(), g.height(), "", nullptr));
}

}  // namespace

// The second directory is not tried when the first fails. out itself must exist, since mkdir makes
// one level.
bool GalleryFiles::prepare() const { return makeDir(out + "/experiments") && makeDir(out + "/thumbnails"); }

// The slow rendering and writing happen before the lock is taken, on paths that differ by k. Two
// calls at once with the same k would meet on the same files.
void GalleryFiles::write(const ResultRow& r, const uint8_t* table, const uint8_t* plane)
{
    const std::string exp = out + "/" + experimentName(r.k), thumb = out + "/" + thumbnailName(r.k);
    const std::string pat = out + "/" + patternName(r.k);
    const std::string png = thumbnailPng(plane, palette, size);
    // Nothing here reports through the message sink, so the workers write side by side.
    bool expOk, patOk = true;
    if (separatePatterns()) {
        expOk = writeRuleFile(exp, table, r.name, world);
        patOk = expOk && writeWorldRle(pat, plane, size);
    } else {
        expOk = writeExperiment(exp, table, r.name, world, plane, palette, false);
    }
    // The thumbnail comes last, so a k in written has had its other files written too.
    const bool pngOk = expOk && patOk && !png.empty() && writeFileAtomically(thumb, png);
    std::lock_guard<std::mutex> lock(mu);
    // The first failure is kept and later ones are not recorded. expOk is tested first because
    // patOk is false as well when the rule file fails; an empty PNG is reported under the
    // thumbnail's path.
    if (pngOk)
        written.insert(r.k);
    else if (failed.empty())
        failed = "cannot write " + (!expOk ? exp : !patOk ? pat : thumb);
}

bool GalleryFiles::has(uint64_t k) const
{
    std::lock_guard<std::mutex> lock(mu);
    return written.count(k) != 0;
}

std::string GalleryFiles::failure() const
{
    std::lock_guard<std::mutex> lock(mu);
    return failed;
}

std::string galleryHtml(const std::string& title, const std::vector<ResultRow>& rows,
                        const std::vector<KeptFind>& finds)
{
    // Counts the rows, not just the kept finds, with the class's number as index; a sixth class
    // would need a larger array.
    size_t counts[5] = {};
    for (const ResultRow& r : rows)
        ++counts[int(r.m.cls)];
    std::string o =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + html(title) +
        "</title>\n<style>\nbody{font:14px sans-serif;background:#fafafa;color:#222;margin:1em}\n"
        "table{border-collapse:collapse}th,td{padding:3px 8px;border-bottom:1px solid #ddd;text-align:right}\n"
        "th{cursor:pointer;background:#eee;position:sticky;top:0}td.l,th.l{text-align:left}\n"
        "img{display:block;image-rendering:pixelated;width:160px;height:100px}\n"
        ".counts span{margin-right:1.5em}\n</style></head><body>\n<h1>" +
        html(title) + "</h1>\n<p class=\"counts\">";
    for (RuleClass c : {RuleClass::Dies, RuleClass::Fixed, RuleClass::Periodic, RuleClass::Chaotic, RuleClass::Complex})
        o += "<span>" + std::string(className(c)) + ": " + std::to_string(counts[int(c)]) + "</span>";
    o += "<span>all: " + std::to_string(rows.size()) + "</span></p>\n<p>" + std::to_string(finds.size()) +
         " kept (complex first, then chaotic, by score). Click a column to sort; a thumbnail opens its " +
         (finds.empty() || finds[0].pattern.empty()
              ? std::string("experiment.")
              : std::string("rule, the link under it the final world (a pattern of the world's size).")) +
         " <span id=\"shown\"></span></p>\n<table id=\"finds\"><thead><tr>";
    // The order and number of the heads must match the cells of a row below, since the script
    // sorts by cells[col] with col taken from the head.
    const char* heads[] = {"world",
                           "rank",
                           "k",
                           "rule",
                           "name",
                           "class",
                           "first run",
                           "activity",
                           "steady activity",
                           "aperiodic",
                           "compression",
                           "plane 0",
                           "state H",
                           "input H",
                           "input H sd",
                           "score",
                           "plane 0 over time"};
    for (const char* h : heads)
        o += std::string("<th") + (std::strcmp(h, "rule") == 0 || std::strcmp(h, "name") == 0 ? " class=\"l\"" : "") +
             ">" + h + "</th>";
    o += "</tr></thead>\n<tbody>\n";
    int rank = 0;
    for (const KeptFind& f : finds) {
        const ResultRow& r = *f.row;
        const Measures& m = r.m;
        ++rank;
        // v is escaped here, but shown goes in as markup, so plain text such as a rule name has to
        // pass through html first.
        auto cell = [&](const std::string& v, const std::string& shown, bool left = false) {
            return std::string("<td") + (left ? " class=\"l\"" : "") + " data-v=\"" + html(v) + "\">" + shown + "</td>";
        };
        // Sorting uses six decimals and the page shows fewer: 0.12341 and 0.12344 both read 0.1234
        // but still sort apart.
        auto numCell = [&](double v, int places) { return cell(fixed(v, 6), fixed(v, places)); };
        // The first run's class, shown only where the second look changed it.
        const std::string firstRun = r.firstClass != m.cls ? className(r.firstClass) : "";
        // The image address goes into data-src, so the browser fetches nothing until show copies
        // it to src for a visible row. The first and last cells carry the rank as sort value, so
        // their heads sort by rank.
        o += "<tr>" +
             cell(std::to_string(rank),
                  "<a href=\"" + html(f.experiment) + "\"><img alt=\"" + html(r.rule) +
                      "\" width=\"160\" height=\"100\" data-src=\"" + html(f.thumbnail) + "\"></a>" +
                      (f.pattern.empty() ? std::string() : "<a href=\"" + html(f.pattern) + "\">world</a>")) +
             cell(std::to_string(rank), std::to_string(rank)) + cell(std::to_string(r.k), std::to_string(r.k)) +
             cell(r.rule, html(r.rule), true) + cell(r.name, html(r.name), true) +
             cell(className(m.cls), className(m.cls)) + cell(firstRun, firstRun) + numCell(m.activity, 4) +
             numCell(m.steadyActivity, 4) + numCell(m.aperiodicShare, 4) + numCell(m.compression, 4) +
             numCell(m.pop0Mean, 4) + numCell(m.stateEntropy, 3) + numCell(m.inputEntropy, 3) +
             numCell(m.inputEntropySd, 4) + numCell(m.score, 4) + cell(std::to_string(rank), plot(m)) + "</tr>\n";
    }
    // show limits page to the valid range, so previous on the first page stays there; 250 rows at
    // 100 a page would make 3 pages. Sorting reorders the rows themselves and returns to page 0.
    // Two values compare as numbers when parseFloat reads both, which accepts a leading number, so
    // 23/3 counts as 23; otherwise they compare as text.
    o += "</tbody></table>\n<p id=\"pager\" hidden><button id=\"prev\">previous</button> <span id=\"page\"></span> "
         "<button id=\"next\">next</button></p>\n<script>\n"
         "var PAGE=" +
         std::to_string(GALLERY_PAGE) +
         ",page=0,body=document.querySelector('#finds tbody');\n"
         // Shows one page of rows and loads its thumbnails; the status line (and the body's
         // data-thumbnails, for checks from outside) counts the shown ones that decoded.
         "function count(){\n"
         "  var ok=0,all=0;Array.prototype.forEach.call(body.rows,function(r){\n"
         "    var img=r.querySelector('img');if(!img||r.style.display==='none')return;\n"
         "    all++;if(img.complete&&img.naturalWidth>0)ok++;});\n"
         "  document.body.dataset.thumbnails=ok+'/'+all;\n"
         "  document.getElementById('shown').textContent=ok+' of '+all+' thumbnails shown'+\n"
         "    (body.rows.length>PAGE?' on this page.':'.');}\n"
         "function show(){\n"
         "  var rows=body.rows,n=rows.length,pages=Math.max(1,Math.ceil(n/PAGE));\n"
         "  page=Math.max(0,Math.min(page,pages-1));\n"
         "  for(var i=0;i<n;i++){var on=i>=page*PAGE&&i<(page+1)*PAGE;rows[i].style.display=on?'':'none';\n"
         "    var img=rows[i].querySelector('img');\n"
         "    if(on&&img&&!img.getAttribute('src')){img.onload=img.onerror=count;img.src=img.dataset.src;}}\n"
         "  document.getElementById('pager').hidden=pages<2;\n"
         "  document.getElementById('page').textContent='page '+(page+1)+' of '+pages;\n"
         "  count();}\n"
         "window.addEventListener('load',count);\n"
         "document.getElementById('prev').onclick=function(){page--;show();};\n"
         "document.getElementById('next').onclick=function(){page++;show();};\n"
         "document.querySelectorAll('#finds th').forEach(function(th,col){\n"
         "  th.addEventListener('click',function(){\n"
         "    var rows=Array.prototype.slice.call(body.rows);\n"
         "    var up=th.dataset.dir!=='up';th.dataset.dir=up?'up':'down';\n"
         "    rows.sort(function(a,b){\n"
         "      var x=a.cells[col].dataset.v,y=b.cells[col].dataset.v,nx=parseFloat(x),ny=parseFloat(y);\n"
         "      var c=(!isNaN(nx)&&!isNaN(ny))?nx-ny:(x<y?-1:x>y?1:0);return up?c:-c;});\n"
         "    rows.forEach(function(r){body.appendChild(r);});page=0;show();});});\n"
         "show();\n"
         "</script>\n</body></html>\n";
    return o;
}
