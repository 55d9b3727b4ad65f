// The gallery page: the plot of each find fitted to its curve, the columns the classes rest
// on, a page of many finds that references its thumbnails instead of carrying them, and the
// finds' files in the palette the explorer hands over.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/plane.h"
#include "explore/gallery.h"

namespace {

// The y coordinates of the one polyline in s.
std::vector<double> plotYs(const std::string& s)
{
    std::vector<double> ys;
    const size_t at = s.find("points=\"");
    if (at == std::string::npos)
        return ys;
    const std::string pts = s.substr(at + 8, s.find('"', at + 8) - at - 8);
    const std::regex pair("([0-9.]+),([0-9.]+)");
    for (auto it = std::sregex_iterator(pts.begin(), pts.end(), pair); it != std::sregex_iterator(); ++it)
        ys.push_back(std::stod((*it)[2]));
    return ys;
}

std::string pageWith(std::vector<ResultRow>& rows, size_t n)
{
    rows.assign(n, ResultRow{});
    std::vector<KeptFind> finds;
    for (size_t i = 0; i < n; ++i) {
        rows[i].k = i;
        rows[i].rule = "n(" + std::to_string(i) + ")";
        rows[i].m.cls = RuleClass::Complex;
        for (size_t p = 0; p < rows[i].m.pop0Series.size(); ++p)
            rows[i].m.pop0Series[p] = p == 0 ? 32000 : int32_t(1000 + 10 * p);
        finds.push_back({&rows[i], GalleryFiles::experimentName(i), GalleryFiles::thumbnailName(i), ""});
    }
    return galleryHtml("test", rows, finds);
}

}  // namespace

TEST(Gallery, PlotFitsTheCurveAfterTheStart)
{
    std::vector<ResultRow> rows;
    const std::string page = pageWith(rows, 1);
    const std::vector<double> ys = plotYs(page);
    ASSERT_EQ(ys.size(), rows[0].m.pop0Series.size());
    // The plot is 36 high, drawn from y = 35 (the least) to y = 1 (the most); after the
    // start the series climbs 1010 .. 1320 evenly, so it must span the whole height, and
    // the start (32000, far above) is clamped to the top.
    EXPECT_DOUBLE_EQ(ys[0], 1.0);
    EXPECT_DOUBLE_EQ(ys[1], 35.0);
    EXPECT_DOUBLE_EQ(ys.back(), 1.0);
    EXPECT_NEAR(ys[16], 35.0 - 34.0 * 15.0 / 31.0, 0.06);
    EXPECT_NE(page.find("1010 to 1320 cells after the start (32000 at the start)"), std::string::npos);
}

TEST(Gallery, ManyFindsArePagedAndTheirThumbnailsReferenced)
{
    std::vector<ResultRow> rows;
    const size_t n = 3 * GALLERY_PAGE + 5;
    const std::string page = pageWith(rows, n);
    EXPECT_EQ(page.find("data:image"), std::string::npos);
    size_t refs = 0;
    for (size_t at = 0; (at = page.find("data-src=\"thumbnails/", at)) != std::string::npos; ++at)
        ++refs;
    EXPECT_EQ(refs, n);
    EXPECT_NE(page.find("data-src=\"thumbnails/" + std::to_string(n - 1) + ".png\""), std::string::npos);
    EXPECT_NE(page.find("var PAGE=" + std::to_string(GALLERY_PAGE) + ","), std::string::npos);
    // Small enough to open at once: well under a kilobyte a find.
    EXPECT_LT(page.size(), n * 1500);
}

TEST(Gallery, PageShowsTheColumnsTheClassesRestOn)
{
    std::vector<ResultRow> rows(2);
    rows[0].k = 7;
    rows[0].rule = "n(7)";
    rows[0].m.cls = RuleClass::Complex;
    rows[0].firstClass = RuleClass::Chaotic;  // the second look changed it
    rows[0].m.steadyActivity = 0.123456;
    rows[0].m.aperiodicShare = 0.654321;
    rows[0].m.compression = 0.031415;
    rows[1].k = 8;
    rows[1].rule = "n(8)";
    rows[1].m.cls = RuleClass::Chaotic;
    rows[1].firstClass = RuleClass::Chaotic;  // unchanged: nothing to show
    std::vector<KeptFind> finds;
    for (const ResultRow& r : rows)
        finds.push_back({&r, GalleryFiles::experimentName(r.k), GalleryFiles::thumbnailName(r.k), ""});
    const std::string page = galleryHtml("test", rows, finds);

    // The header cells in order, and each body row with one cell per header.
    const std::regex th("<th[^>]*>([^<]*)</th>");
    std::vector<std::string> heads;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), th); it != std::sregex_iterator(); ++it)
        heads.push_back((*it)[1]);
    auto column = [&](const std::string& name) {
        for (size_t i = 0; i < heads.size(); ++i)
            if (heads[i] == name)
                return int(i);
        return -1;
    };
    for (const char* h : {"class", "first run", "activity", "steady activity", "aperiodic", "compression", "score"})
        EXPECT_GE(column(h), 0) << h;
    std::vector<std::vector<std::string>> body;
    const std::regex tr("<tr>(.*?)</tr>\n"), td("<td[^>]* data-v=\"([^\"]*)\">");
    const std::string tbody = page.substr(page.find("<tbody>"));
    for (auto it = std::sregex_iterator(tbody.begin(), tbody.end(), tr); it != std::sregex_iterator(); ++it) {
        const std::string row = (*it)[1];
        body.emplace_back();
        for (auto c = std::sregex_iterator(row.begin(), row.end(), td); c != std::sregex_iterator(); ++c)
            body.back().push_back((*c)[1]);
    }
    ASSERT_EQ(body.size(), 2u);
    for (const auto& cells : body)
        ASSERT_EQ(cells.size(), heads.size());
    // Sorting reads data-v: the measures carry six places, the first run its class name.
    const struct {
        const char* column;
        std::string first, second;
    } cases[] = {
        {"first run", "chaotic", ""},          {"steady activity", "0.123456", "0.000000"},
        {"aperiodic", "0.654321", "0.000000"}, {"compression", "0.031415", "0.000000"},
        {"class", "complex", "chaotic"},
    };
    for (const auto& c : cases) {
        const int at = column(c.column);
        ASSERT_GE(at, 0) << c.column;
        EXPECT_EQ(body[0][size_t(at)], c.first) << c.column;
        EXPECT_EQ(body[1][size_t(at)], c.second) << c.column;
    }
}

namespace {

// A PNG decoded to 8-bit RGB by libpng itself, row by row.
std::vector<uint8_t> decodeRgb(const std::string& png, unsigned& w, unsigned& h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    w = image.width;
    h = image.height;
    return rgb;
}

std::string slurp(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// A gallery written with a palette of its own shows that palette: in the thumbnail, pixel by
// pixel, and as the experiment's palette.
TEST(Gallery, FindsShowThePaletteTheyAreGiven)
{
    PaletteTable pal{};
    for (size_t i = 0; i < 256; ++i)
        pal[i] = {uint8_t((i * 7 + 3) % 64), uint8_t((i * 13 + 1) % 64), uint8_t(63 - i % 64)};
    ASSERT_NE(pal, defaultPalette);
    // Cells of states 0, 1, 2, 255 and 128 at known places; the rest stay 0.
    std::vector<uint8_t> plane(PLANE_SIZE, 0);
    const struct {
        int x, y;
        uint8_t state;
    } cells[] = {{0, 0, 1}, {319, 0, 2}, {0, 199, 255}, {319, 199, 128}, {160, 100, 77}};
    for (const auto& c : cells)
        plane[cellOffset(c.x, c.y)] = byteOf(c.state);  // the plane holds cells bit-reversed
    auto expectColour = [&](const std::vector<uint8_t>& rgb, int x, int y, uint8_t state) {
        const size_t at = 3 * (size_t(y) * 320 + size_t(x));
        for (size_t ch = 0; ch < 3; ++ch)  // 6-bit components scaled down: v * 255 / 63
            EXPECT_EQ(rgb[at + ch], unsigned(pal[state][ch]) * 255u / 63u) << x << "," << y << " channel " << ch;
    };

    char tmpl[] = "/tmp/kineta-gallery-palette-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    GalleryFiles files(dir, WorldType::TwoD, pal);
    ASSERT_TRUE(files.prepare());
    std::vector<uint8_t> table(65536);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = uint8_t(i);
    ResultRow r;
    r.k = 3;
    r.name = "palette";
    files.write(r, table.data(), plane.data());
    EXPECT_TRUE(files.has(3)) << files.failure();

    unsigned w = 0, h = 0;
    const std::vector<uint8_t> rgb = decodeRgb(slurp(dir + "/" + GalleryFiles::thumbnailName(3)), w, h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 200u);
    for (const auto& c : cells)
        expectColour(rgb, c.x, c.y, c.state);
    expectColour(rgb, 1, 1, 0);
    // The same from thumbnailPng itself, and the default palette gives other colours.
    EXPECT_EQ(thumbnailPng(plane.data(), pal), slurp(dir + "/" + GalleryFiles::thumbnailName(3)));
    EXPECT_NE(thumbnailPng(plane.data(), defaultPalette), thumbnailPng(plane.data(), pal));

    // The experiment ends with the palette as text: a heading line, then "R  G  B  CGA ; i".
    const std::string jc = slurp(dir + "/" + GalleryFiles::experimentName(3));
    const size_t head = jc.rfind("3;R    G    B   CGA\r\n");
    ASSERT_NE(head, std::string::npos);
    std::istringstream lines(jc.substr(head));
    std::string line;
    std::getline(lines, line);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << i;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%3d  %3d  %3d    0    ; %3d\r", pal[i][0], pal[i][1], pal[i][2],
                      int(i));
        EXPECT_EQ(line, expected);
    }
    for (const std::string& f : {GalleryFiles::thumbnailName(3), GalleryFiles::experimentName(3)})
        std::remove((dir + "/" + f).c_str());
    for (const char* sub : {"/thumbnails", "/experiments", ""})
        ::rmdir((dir + sub).c_str());
}
