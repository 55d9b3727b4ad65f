// The gallery page: the plot of each find fitted to its curve, and a page of many finds that
// references its thumbnails instead of carrying them.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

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
        finds.push_back({&rows[i], GalleryFiles::experimentName(i), GalleryFiles::thumbnailName(i)});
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
