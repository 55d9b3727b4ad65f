#include "explore/gallery.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display/experiment.h"
#include "display/palette.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "interop/png.h"
#include "rules/rule.h"
#include "world/globals.h"
#include "world/map.h"

namespace {

std::string base64(const std::string& in)
{
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string o;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        o += t[v >> 18];
        o += t[v >> 12 & 63];
        o += t[v >> 6 & 63];
        o += t[v & 63];
    }
    if (i + 1 == in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        o += t[v >> 18];
        o += t[v >> 12 & 63];
        o += "==";
    } else if (i + 2 == in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8;
        o += t[v >> 18];
        o += t[v >> 12 & 63];
        o += t[v >> 6 & 63];
        o += '=';
    }
    return o;
}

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

// Plane-0 population over the run as a small line plot.
std::string plot(const Measures& m)
{
    const int W = 120, H = 36;
    int32_t top = 1;
    for (int32_t p : m.pop0Series)
        top = std::max(top, p);
    std::string pts;
    for (size_t i = 0; i < m.pop0Series.size(); ++i) {
        double x = double(i) * W / double(m.pop0Series.size() - 1);
        double y = H - 1 - double(m.pop0Series[i]) * (H - 2) / double(top);
        pts += (i ? " " : "") + fixed(x, 1) + "," + fixed(y, 1);
    }
    return "<svg width=\"" + std::to_string(W) + "\" height=\"" + std::to_string(H) + "\" viewBox=\"0 0 " +
           std::to_string(W) + " " + std::to_string(H) + "\"><title>plane 0, 0 to " + std::to_string(top) +
           " cells</title><rect width=\"100%\" height=\"100%\" fill=\"#111\"/><polyline fill=\"none\" "
           "stroke=\"#6c6\" stroke-width=\"1.5\" points=\"" + pts + "\"/></svg>";
}

}  // namespace

std::string thumbnailPng(const uint8_t* plane)
{
    std::vector<uint8_t> states(size_t(WORLD_W) * WORLD_H);
    for (int y = 0; y < WORLD_H; ++y)
        for (int x = 0; x < WORLD_W; ++x)
            states[size_t(y) * WORLD_W + size_t(x)] = stateOf(plane[cellOffset(x, y)]);
    std::vector<std::array<uint8_t, 3>> palette(256);
    for (int i = 0; i < 256; ++i)
        palette[size_t(i)] = {colour8(vgapal[size_t(i)][0]), colour8(vgapal[size_t(i)][1]), colour8(vgapal[size_t(i)][2])};
    std::vector<uint8_t> file;
    std::string error;
    if (!interop::writePng(states, palette, file, error))
        return "";
    return std::string(file.begin(), file.end());
}

int8_t worldRequest(const RunSettings& s)
{
    switch (s.world) {
    case ExploreWorld::Sum8: return 10;
    case ExploreWorld::Sum4: return 11;
    default: return s.wrap ? 1 : 0;
    }
}

bool writeExperiment(const std::string& path, const uint8_t* table, const std::string& name, int8_t world,
                     const uint8_t* plane)
{
    rule r;
    std::memcpy(r.ltab(), table, rule::TABLE_SIZE);
    r.setname(name.c_str());
    r.setworld(world);
    map m;
    std::memcpy(m.oldv(), plane, PLANE_SIZE);
    return writeExperiment(path.c_str(), r, m, ascreen) == True;
}

std::string galleryHtml(const std::string& title, const std::vector<ResultRow>& rows,
                        const std::vector<KeptFind>& finds)
{
    size_t counts[5] = {};
    for (const ResultRow& r : rows)
        ++counts[int(r.m.cls)];
    std::string o =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + html(title) +
        "</title>\n<style>\nbody{font:14px sans-serif;background:#fafafa;color:#222;margin:1em}\n"
        "table{border-collapse:collapse}th,td{padding:3px 8px;border-bottom:1px solid #ddd;text-align:right}\n"
        "th{cursor:pointer;background:#eee;position:sticky;top:0}td.l,th.l{text-align:left}\n"
        "img{display:block;image-rendering:pixelated;width:160px;height:100px}\n"
        ".counts span{margin-right:1.5em}\n</style></head><body>\n<h1>" + html(title) + "</h1>\n<p class=\"counts\">";
    for (RuleClass c : {RuleClass::Dies, RuleClass::Fixed, RuleClass::Periodic, RuleClass::Chaotic, RuleClass::Complex})
        o += "<span>" + std::string(className(c)) + ": " + std::to_string(counts[int(c)]) + "</span>";
    o += "<span>all: " + std::to_string(rows.size()) + "</span></p>\n<p>" + std::to_string(finds.size()) +
         " kept (complex first, then chaotic, by score). Click a column to sort; a thumbnail opens its "
         "experiment. <span id=\"shown\"></span></p>\n<table id=\"finds\"><thead><tr>";
    const char* heads[] = {"world", "rank", "k", "rule", "name", "class", "activity", "plane 0", "state H",
                           "input H", "input H sd", "score", "plane 0 over time"};
    for (const char* h : heads)
        o += std::string("<th") + (std::strcmp(h, "rule") == 0 || std::strcmp(h, "name") == 0 ? " class=\"l\"" : "") +
             ">" + h + "</th>";
    o += "</tr></thead>\n<tbody>\n";
    int rank = 0;
    for (const KeptFind& f : finds) {
        const ResultRow& r = *f.row;
        const Measures& m = r.m;
        ++rank;
        auto cell = [&](const std::string& v, const std::string& shown, bool left = false) {
            return std::string("<td") + (left ? " class=\"l\"" : "") + " data-v=\"" + html(v) + "\">" + shown + "</td>";
        };
        auto numCell = [&](double v, int places) { return cell(fixed(v, 6), fixed(v, places)); };
        o += "<tr>" + cell(std::to_string(rank), "<a href=\"" + html(f.experiment) + "\"><img alt=\"" + html(r.rule) +
                                                     "\" src=\"data:image/png;base64," + base64(f.png) + "\"></a>") +
             cell(std::to_string(rank), std::to_string(rank)) + cell(std::to_string(r.k), std::to_string(r.k)) +
             cell(r.rule, html(r.rule), true) + cell(r.name, html(r.name), true) +
             cell(className(m.cls), className(m.cls)) + numCell(m.activity, 4) + numCell(m.pop0Mean, 4) +
             numCell(m.stateEntropy, 3) + numCell(m.inputEntropy, 3) + numCell(m.inputEntropySd, 4) +
             numCell(m.score, 4) + cell(std::to_string(rank), plot(m)) + "</tr>\n";
    }
    o += "</tbody></table>\n<script>\n"
         "document.querySelectorAll('#finds th').forEach(function(th,col){\n"
         "  th.addEventListener('click',function(){\n"
         "    var body=document.querySelector('#finds tbody');\n"
         "    var rows=Array.prototype.slice.call(body.rows);\n"
         "    var up=th.dataset.dir!=='up';th.dataset.dir=up?'up':'down';\n"
         "    rows.sort(function(a,b){\n"
         "      var x=a.cells[col].dataset.v,y=b.cells[col].dataset.v,nx=parseFloat(x),ny=parseFloat(y);\n"
         "      var c=(!isNaN(nx)&&!isNaN(ny))?nx-ny:(x<y?-1:x>y?1:0);return up?c:-c;});\n"
         "    rows.forEach(function(r){body.appendChild(r);});});});\n"
         // How many thumbnails decoded, for the status line and for checks from outside.
         "window.addEventListener('load',function(){\n"
         "  var imgs=document.querySelectorAll('#finds img'),ok=0;\n"
         "  imgs.forEach(function(i){if(i.complete&&i.naturalWidth>0)ok++;});\n"
         "  document.body.dataset.thumbnails=ok+'/'+imgs.length;\n"
         "  document.getElementById('shown').textContent=ok+' of '+imgs.length+' thumbnails shown.';});\n"
         "</script>\n</body></html>\n";
    return o;
}
