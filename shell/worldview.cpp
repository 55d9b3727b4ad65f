/*
 * Shows the cell world held in amap in a widget and turns mouse, key, wheel and drop events into
 * changes of the view, of the cells or of the main window's state. Painting and hit testing go
 * through a Layout, worked out afresh from the widget's size, the chosen scale and a centre kept
 * in cells; regionOf then cuts it down to the blocks in view. Methods that move the view change
 * the centre, pull it back with clampCentre, and bring the scroll bars into line before asking for
 * a paint. The bars feed back through barMoved, with a flag to stop the two from driving each
 * other. Device pixels are used inside a Layout and logical pixels for events and child widgets,
 * so each crossing multiplies or divides by the device pixel ratio.
 */
#include "shell/worldview.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "display/reduce.h"
#include "display/screen.h"
#include "engine/plane.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "shell/openfiles.h"
#include "shell/qtmessagesink.h"
#include "shell/qtpainter.h"
#include "world/globals.h"
#include "world/selection.h"
#include "world/map.h"

WorldView::WorldView(MainWindow* m) : QWidget(m), main(m)
{
    setObjectName(QStringLiteral("worldView"));
    // Every paint covers the whole area: no background erase between generations.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With these two attributes Qt paints nothing behind the view, so paintEvent has to fill the
    // margins and the corner between the scroll bars itself.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
}

// The zoom is the smaller of the two whole quotients: with a 320 x 200 world, 1000 x 700 pixels
// give min(3, 3) = 3, a 960 x 600 picture and an offset of (20, 50). The value stored through zoom
// is at least 1 even when the rectangle comes back empty.
QRect WorldView::worldArea(QSize device, int* zoom)
{
    const int z = std::min(device.width() / WORLD_W, device.height() / WORLD_H);
    if (zoom)
        *zoom = std::max(z, 1);
    if (z < 1)
        return QRect();
    return QRect((device.width() - WORLD_W * z) / 2, (device.height() - WORLD_H * z) / 2, WORLD_W * z, WORLD_H * z);
}

namespace {

constexpr int MAX_ZOOM_IN = 32;

// Rounds up for a non-negative a and a positive b: ceilDiv(7, 3) is 9 / 3 = 3. The 64-bit type
// keeps the sum from overflowing for large worlds.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// A signed scale as its block side k and pixels per world pixel z.
void scaleParts(int s, int& k, int& z)
{
    // At least one of k and z is 1 in the result: -8 gives k = 8, z = 1, and 4 gives k = 1, z = 4.
    // A scale of 0 would come out as 1:1, so Fit has to be resolved before the call.
    if (s < 0) {
        k = -s;
        z = 1;
    } else {
        k = 1;
        z = std::max(s, 1);
    }
}

int clampScale(int s)
{
    // Fit is a mode and not a size, so it passes through unclamped.
    if (s == 0)
        return 0;
    // 1:1 could be written as 1 or as -1; folding them together leaves one form to compare with
    // the zoom steps.
    if (s == -1)
        return 1;
    return std::clamp(s, -MAX_REDUCTION, MAX_ZOOM_IN);
}

}  // namespace

namespace {
constexpr int OVERVIEW_SIDE = 160;  // logical pixels, at most, along its longer side
constexpr int OVERVIEW_MARGIN = 8;

QElapsedTimer& overviewClock()
{
    // Started by the first call and shared by later ones, so the times stored by paintOverview can
    // be subtracted from one another.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock;
}
}  // namespace

void WorldView::setOverview(bool on)
{
    overviewOn = on;
    // A negative time counts as no picture, so the next paint that shows the overview makes a new
    // one whatever the age of the old.
    overviewMadeAt = -1;
    update();
}

// Picks the smallest block side that brings both world sides within the limit, capped at
// MAX_REDUCTION. A 1600 x 1000 world at pixel ratio 1 gives max(10, 7) = 10 and a 160 x 100
// picture, which then needs a port of at least 352 x 232. On an empty result kOut is left
// untouched.
QRect WorldView::overviewArea(const Layout& l, qreal dpr, int* kOut) const
{
    if (!overviewOn || l.stretched || (!l.needH && !l.needV))
        return QRect();
    const int W = amap.width(), H = amap.height();
    const int side = std::max(1, qRound(OVERVIEW_SIDE * dpr));
    const int k = int(std::clamp<int64_t>(std::max(ceilDiv(W, side), ceilDiv(H, side)), 1, MAX_REDUCTION));
    const int ow = (W + k - 1) / k, oh = (H + k - 1) / k;
    const int m = qRound(OVERVIEW_MARGIN * dpr);
    // Only where it leaves most of the view free.
    if (2 * (ow + 2 * m) > l.port.width() || 2 * (oh + 2 * m) > l.port.height())
        return QRect();
    if (kOut)
        *kOut = k;
    // QRect::right() is the last column inside the rectangle, so 1 is added to reach the edge
    // before the margin and width come off.
    return QRect(l.port.right() + 1 - m - ow, l.port.top() + m, ow, oh);
}

QRect WorldView::overviewRect() const
{
    const qreal dpr = devicePixelRatioF();
    const QRect a = overviewArea(currentLayout(), dpr, nullptr);
    if (a.isEmpty())
        return QRect();
    // Rounded outwards to whole logical pixels, so at a fractional pixel ratio the rectangle still
    // covers the whole picture.
    return QRectF(QPointF(a.topLeft()) / dpr, QSizeF(a.size()) / dpr).toAlignedRect();
}

int WorldView::overviewScale() const
{
    // Stays 0 when no overview is shown, because overviewArea writes the side only on success.
    int k = 0;
    overviewArea(currentLayout(), devicePixelRatioF(), &k);
    return k;
}

// Expects a painter already in device pixels, as paintEvent sets it up. The reduced picture is
// cached and rebuilt when stale, while the frame of the part in view is drawn anew on each call,
// so scrolling shows at once.
void WorldView::paintOverview(QPainter& p, const Layout& l, qreal dpr)
{
    int k = 1;
    const QRect a = overviewArea(l, dpr, &k);
    if (a.isEmpty())
        return;
    const qint64 now = overviewClock().elapsed();
    // Twenty times the last cost keeps rebuilding to about a twentieth of the time: a picture that
    // took 40 ms is kept for 800 ms, one that took 10 ms for the minimum of 500.
    const qint64 every = std::max<qint64>(500, overviewCostMs * 20);
    if (overviewImage.size() != a.size() || overviewGeometry != amap.geometry() || overviewMadeAt < 0 ||
        now - overviewMadeAt >= every) {
        // Rows are packed without padding, so the row stride handed to reduceBlocks is the
        // picture's width and the lookup below uses y * width + x.
        std::vector<uint8_t> bytes(size_t(a.width()) * size_t(a.height()));
        reduceBlocks(amap.geometry(), amap.oldv(), k, 0, 0, a.width(), a.height(), bytes.data(), size_t(a.width()),
                     amap.pool());
        const std::unique_ptr<DevicePalette> pal = ascreen.getPalette(True);
        QImage img(a.size(), QImage::Format_RGB32);
        for (int y = 0; y < a.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                // Without a palette the picture turns black instead of reading through a null
                // pointer.
                const PaletteEntry e = pal ? pal->palPalEntry[bytes[size_t(y) * size_t(a.width()) + size_t(x)]]
                                           : PaletteEntry{0, 0, 0, 0};
                row[x] = qRgb(e.peRed, e.peGreen, e.peBlue);
            }
        }
        overviewImage = img;
        overviewGeometry = amap.geometry();
        // The cost covers both the reduction and the colouring, and the age is counted from the
        // end of the work, so a slow rebuild does not use up its own waiting time.
        overviewCostMs = overviewClock().elapsed() - now;
        overviewMadeAt = overviewClock().elapsed();
        // Once it is due again, a paint brings it up to date even if nothing else asks.
        QTimer::singleShot(int(every), this, [this] { update(); });
    }
    p.drawImage(a.topLeft(), overviewImage);
    p.setPen(QPen(QColor(160, 160, 160), 1));
    // One pixel up and left, with the right and bottom unchanged, puts a one-pixel outline just
    // outside the picture, since drawRect reaches one pixel past the width and height.
    p.drawRect(a.adjusted(-1, -1, 0, 0));
    // The part in view.
    const ViewRegion v = regionOf(l);
    // The region counts in blocks of the view's own scale, so the two block sides divide: a view
    // at 1:4 over an overview at 1:10 gives 0.4.
    const double f = double(l.k) / k;  // overview pixels per world pixel of the view
    // At least one pixel each way, so the frame does not vanish when a small part of a large world
    // is in view.
    const QRectF in(a.left() + v.x0 * f, a.top() + v.y0 * f, std::max(1.0, v.w * f), std::max(1.0, v.h * f));
    p.setPen(QPen(QColor(255, 220, 0), 1));
    p.drawRect(in.intersected(QRectF(a)).adjusted(0, 0, -1, -1));
}

// Must stay in ascending order: zoomIn takes the first entry above the present scale and zoomOut
// the first below it from the far end. The value -1 is absent because setScale turns it into 1.
const std::vector<int>& WorldView::scaleSteps()
{
    static const std::vector<int> steps{-64, -32, -16, -8, -4, -2, 1, 2, 4, 8, 16, 32};
    return steps;
}

// Enlarges by whole pixels if it can, otherwise reduces. A 320 x 200 world in 700 x 500 gives
// min(2, 2) = 2; a 1000 x 1000 world in 300 x 400 gives z = 0, then k = max(4, 3) = 4 and the
// result -4.
int WorldView::fitScale(QSize device) const
{
    const int W = amap.width(), H = amap.height();
    const int dw = std::max(device.width(), 1), dh = std::max(device.height(), 1);
    const int z = std::min(dw / W, dh / H);
    if (z >= 1)
        return z;
    // The smallest block whose picture fits: ceil(W / k) <= dw exactly when k >= W / dw.
    const int64_t k = std::max(ceilDiv(W, dw), ceilDiv(H, dh));
    // When z is 0 one side of the world exceeds the area, so k is already 2 or more; the clamp
    // matters at the upper end, where a world too large even for MAX_REDUCTION is left to scroll.
    return -int(std::clamp<int64_t>(k, 2, MAX_REDUCTION));
}

int WorldView::shownScale() const
{
    const Layout l = currentLayout();
    // A stretched picture has no whole scale; reporting 1 lets zooming start from 1:1.
    if (l.stretched)
        return 1;
    return l.k > 1 ? -l.k : l.z;
}

// Changes no state: the result follows from the arguments, the world's size, the style, the chosen
// scale and the centre. It can therefore be called again after each change, and picture can ask
// about another pixel ratio.
WorldView::Layout WorldView::layoutFor(QSize device, qreal dpr, bool bars) const
{
    Layout l;
    const int W = amap.width(), H = amap.height();
    l.port = QRect(QPoint(0, 0), device);
    if (chosenScale == 0 && amap.geometry().isDefault() && (device.width() < W || device.height() < H)) {
        // The classic window smaller than the world: stretched over the whole area.
        l.stretched = true;
        // The content sizes stay 0 and no bars are wanted here, so callers test stretched before
        // using the scale or offsets.
        return l;
    }
    scaleParts(chosenScale ? chosenScale : fitScale(device), l.k, l.z);
    l.contentW = ceilDiv(W, l.k) * l.z;
    l.contentH = ceilDiv(H, l.k) * l.z;
    int pw = device.width(), ph = device.height();
    if (bars) {
        // The style gives the bar's thickness in logical pixels, while the layout counts device
        // pixels.
        const int t = std::max(1, qRound(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) * dpr));
        // A bar along one side takes room from the other: settle in a few rounds.
        for (int round = 0; round < 3; ++round) {
            // With 790 x 610 of content in 800 x 600 and bars 16 thick, the first round wants only
            // the vertical bar; the width left is 784, so the second wants the horizontal one too.
            l.needH = l.contentW > pw;
            l.needV = l.contentH > ph;
            pw = std::max(1, device.width() - (l.needV ? t : 0));
            ph = std::max(1, device.height() - (l.needH ? t : 0));
        }
        // Asked once more against the final port size, so the flags agree with the port stored
        // below.
        l.needH = l.contentW > pw;
        l.needV = l.contentH > ph;
    }
    l.port = QRect(0, 0, pw, ph);
    // Content that fits is centred with a margin; otherwise the centre becomes a scroll position
    // held inside the content. For 1000 pixels of content, a port of 400, z = 2 and a centre at
    // cell 250, c is 500, first is 300 and o is -300.
    auto axis = [](int64_t content, int port, double centreCells, int k, int z, int64_t& first, int& o) {
        if (content <= port) {
            first = 0;
            o = int((port - content) / 2);
            return;
        }
        const double c = centreCells / k * z;
        first = std::clamp<int64_t>(std::llround(c - port / 2.0), 0, content - port);
        o = -int(first);
    };
    axis(l.contentW, pw, centreX, l.k, l.z, l.left, l.ox);
    axis(l.contentH, ph, centreY, l.k, l.z, l.top, l.oy);
    l.whole = l.k == 1 && l.contentW <= pw && l.contentH <= ph;
    return l;
}

WorldView::Layout WorldView::currentLayout() const
{
    const qreal dpr = devicePixelRatioF();
    return layoutFor(QSize(qRound(width() * dpr), qRound(height() * dpr)), dpr, true);
}

// Takes in blocks that are partly visible at either edge. With z = 4, ox = -10 and a port 100
// wide, x0 is 2, x1 is ceil(110 / 4) = 28 and dx is -2, so 26 blocks cover pixels -2 to 102. The
// overhang is why paintEvent clips to the port.
ViewRegion WorldView::regionOf(const Layout& l)
{
    ViewRegion r;
    r.k = l.k;
    r.z = l.z;
    const int W = amap.width(), H = amap.height();
    const int64_t sw = ceilDiv(W, l.k), sh = ceilDiv(H, l.k);
    const int64_t x0 = l.ox < 0 ? int64_t(-l.ox) / l.z : 0;
    const int64_t y0 = l.oy < 0 ? int64_t(-l.oy) / l.z : 0;
    // Limited to the number of blocks in the world, because beside centred content the port
    // reaches further than the world does.
    const int64_t x1 = std::min(sw, ceilDiv(int64_t(l.port.width()) - l.ox, l.z));
    const int64_t y1 = std::min(sh, ceilDiv(int64_t(l.port.height()) - l.oy, l.z));
    r.x0 = int(x0);
    r.y0 = int(y0);
    r.w = int(std::max<int64_t>(0, x1 - x0));
    r.h = int(std::max<int64_t>(0, y1 - y0));
    r.dx = int(l.port.left() + l.ox + x0 * l.z);
    r.dy = int(l.port.top() + l.oy + y0 * l.z);
    return r;
}

void WorldView::paintEvent(QPaintEvent*)
{
    // Put off until the paint has returned, since worldChanged moves child widgets and asks for
    // another paint.
    if (amap.geometry() != shownGeometry)
        QTimer::singleShot(0, this, &WorldView::worldChanged);
    QPainter p(this);
    QtPainter qp(p);
    // The painter's own scale is the device's pixel ratio: the screen's, or that of the
    // image the view is rendered into.
    qreal dpr = p.deviceTransform().m11();
    if (dpr <= 0)
        dpr = 1;
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    const Layout l = layoutFor(device, dpr, true);
    // The bars on screen may lag behind the layout just computed. Setting them right is also
    // deferred, and a bar not yet created counts as hidden.
    if (l.needH != (hbar && hbar->isVisible()) || l.needV != (vbar && vbar->isVisible()))
        QTimer::singleShot(0, this, &WorldView::relayout);
    // Raised for the drawing of the world and lowered after it; a return added in between would
    // leave it set.
    QtMessageSink::painting = true;
    if (l.stretched) {
        ascreen.dispca(&qp, int16_t(cxClient), int16_t(cyClient));
    } else {
        p.save();
        // Cancels the painter's own scaling, so that coordinates up to the restore are device
        // pixels and a cell gets a whole number of them.
        p.scale(1 / dpr, 1 / dpr);
        const ViewRegion r = regionOf(l);
        // The region's rectangle may stick out of the port by part of a block, so it is cut back
        // before the margins are worked out from it.
        const QRect drawn = l.whole ? QRect(l.port.left() + l.ox, l.port.top() + l.oy, int(l.contentW), int(l.contentH))
                                    : QRect(r.dx, r.dy, r.w * r.z, r.h * r.z).intersected(l.port);
        // Only the margins are cleared: the world covers the rest on every paint. Beside
        // the port lie the scroll bars and the corner between them.
        for (const QRect& m : QRegion(l.port).subtracted(drawn))
            p.fillRect(m, Qt::black);
        if (l.port.size() != device)
            for (const QRect& m : QRegion(QRect(QPoint(0, 0), device)).subtracted(l.port))
                p.fillRect(m, palette().window());
        if (l.whole) {
            p.translate(drawn.topLeft());
            ascreen.dispca(&qp, int16_t(l.contentW), int16_t(l.contentH));
        } else {
            // Only the cells in view are read, reduced at scales below 1:1.
            p.setClipRect(l.port);
            ascreen.dispcaRegion(&qp, r);
            p.setClipping(false);
            paintOverview(p, l, dpr);
        }
        p.restore();
    }
    QtMessageSink::painting = false;
    // The selection and a floating paste over the world.
    if (!selected.empty() || floating()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        // The painter is back in logical pixels here, so the port is divided by the ratio. The
        // clip keeps a selection or paste that runs past the port off the scroll bars.
        p.setClipRect(QRectF(QPointF(0, 0), QSizeF(l.port.size()) / dpr));
        if (!selected.empty()) {
            p.fillRect(viewRect(selected), QColor(80, 160, 255, 60));
            p.setPen(QPen(QColor(80, 160, 255), 1, Qt::DashLine));
            p.drawRect(viewRect(selected).adjusted(0, 0, -1, -1));
        }
        if (floating()) {
            const CellRect r{floatAt.x(), floatAt.y(), floatW, floatH};
            p.fillRect(viewRect(r), QColor(255, 255, 255, 40));
            // Cell by cell only while that stays cheap; a large block shows as its frame.
            if (int64_t(floatW) * floatH <= 65536)
                for (int j = 0; j < floatH; ++j)
                    for (int i = 0; i < floatW; ++i)
                        if (floatStates[size_t(j) * size_t(floatW) + size_t(i)])
                            p.fillRect(viewRect(CellRect{floatAt.x() + i, floatAt.y() + j, 1, 1}),
                                       QColor(255, 255, 255, 150));
            p.setPen(QPen(Qt::white, 1, Qt::DashLine));
            p.drawRect(viewRect(r).adjusted(0, 0, -1, -1));
        }
    }
    ++paintCount;
}

// Cells become device pixels by z / k and then logical ones by the ratio. At z = 4, ratio 2 and no
// margin, cell 3 starts at 12 / 2 = 6 and is 2 wide; below 1:1 the result may be a fraction of a
// pixel.
QRectF WorldView::viewRect(CellRect r) const
{
    const qreal dpr = devicePixelRatioF();
    const Layout l = currentLayout();
    if (l.stretched) {
        const qreal sx = qreal(width()) / amap.width(), sy = qreal(height()) / amap.height();
        return QRectF(r.x * sx, r.y * sy, r.w * sx, r.h * sy);
    }
    const double f = double(l.z) / l.k;
    return QRectF((l.port.left() + l.ox + r.x * f) / dpr, (l.port.top() + l.oy + r.y * f) / dpr, r.w * f / dpr,
                  r.h * f / dpr);
}

CellRect WorldView::cellsInView() const
{
    const Layout l = currentLayout();
    if (l.stretched)
        return CellRect{0, 0, amap.width(), amap.height()};
    const ViewRegion v = regionOf(l);
    // The last block can hang over the world's edge: a width of 1000 at k = 64 makes 16 blocks, or
    // 1024 cells, hence the clipping.
    return clipToWorld(CellRect{v.x0 * l.k, v.y0 * l.k, v.w * l.k, v.h * l.k});
}

// Reads the centre back from the layout's scroll position, which is already limited. With 1000
// pixels of content, a port of 400 and z = 2, a centre of 600 gives left = 600 and comes back as
// (600 + 200) / 2 = 400. Without this, overshoot would pile up and scrolling back would seem dead
// at first.
void WorldView::clampCentre(const Layout& l)
{
    if (l.stretched)
        return;
    const double f = double(l.k) / l.z;  // cells per device pixel
    centreX = l.contentW <= l.port.width() ? amap.width() / 2.0 : (l.left + l.port.width() / 2.0) * f;
    centreY = l.contentH <= l.port.height() ? amap.height() / 2.0 : (l.top + l.port.height() / 2.0) * f;
}

// Finds the cell under the anchor at the old scale, then solves for the centre that puts it there
// at the new one. The world's edges win over the anchor, as the centre is clamped afterwards.
void WorldView::setScale(int s, const QPointF* anchor)
{
    s = clampScale(s);
    const qreal dpr = devicePixelRatioF();
    const Layout before = currentLayout();
    // The cell under the anchor, which stays under it.
    const QPointF a = anchor ? *anchor * dpr : QPointF(before.port.center());
    // A stretched view has no offsets to work back from, so the present centre stands in for the
    // cell under the anchor.
    double cx = centreX, cy = centreY;
    if (!before.stretched) {
        const double f = double(before.k) / before.z;
        cx = (a.x() - before.port.left() - before.ox) * f;
        cy = (a.y() - before.port.top() - before.oy) * f;
    }
    chosenScale = s;
    const Layout after = currentLayout();
    if (!after.stretched) {
        const double f = double(after.k) / after.z;
        // With a port 400 wide, the anchor at pixel 300 and 4 pixels per cell, cell 50 needs a
        // centre of 50 + (200 - 300) / 4 = 25.
        centreX = cx + (after.port.width() / 2.0 - (a.x() - after.port.left())) * f;
        centreY = cy + (after.port.height() / 2.0 - (a.y() - after.port.top())) * f;
    }
    // The layout is computed again because the centre has just changed and its scroll position
    // with it.
    clampCentre(currentLayout());
    relayout();
}

void WorldView::zoomIn(const QPointF* anchor)
{
    // Starts from the scale on screen, so leaving Fit at 3:1 goes to 4:1 here and to 2:1 in
    // zoomOut. Past the last step nothing changes.
    const int now = shownScale();
    for (int s : scaleSteps())
        if (s > now) {
            setScale(s, anchor);
            return;
        }
}

void WorldView::zoomOut(const QPointF* anchor)
{
    const int now = shownScale();
    const std::vector<int>& steps = scaleSteps();
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < now) {
            setScale(*it, anchor);
            return;
        }
}

void WorldView::scrollBy(int dx, int dy)
{
    const Layout l = currentLayout();
    if (l.stretched)
        return;
    const double f = double(l.k) / l.z;
    // An axis whose content fits stays centred and ignores the movement.
    if (l.contentW > l.port.width())
        centreX += dx * f;
    if (l.contentH > l.port.height())
        centreY += dy * f;
    clampCentre(currentLayout());
    syncBars(currentLayout());
    update();
}

// Scans the plane row by row for the bounding box of non-zero cells. It sets the centre but keeps
// the scale, so a box larger than the view is not shown in full.
void WorldView::centreOnLive()
{
    const Geometry& g = amap.geometry();
    const uint8_t* plane = amap.oldv();
    int x0 = g.width(), x1 = -1, y0 = g.height(), y1 = -1;
    // Eight cells at a time: a 16384 x 16384 world is a quarter of a gigabyte to look through.
    auto firstLive = [](const uint8_t* row, int n) {
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            // memcpy reads the word whatever the row's alignment. It only tells whether one of the
            // eight cells is set; the loop below finds which, and also handles the last cells of a
            // width not divisible by 8.
            uint64_t word;
            std::memcpy(&word, row + i, 8);
            if (word)
                break;
        }
        for (; i < n; ++i)
            if (row[i])
                return i;
        return -1;
    };
    for (int y = 0; y < g.height(); ++y) {
        const uint8_t* row = plane + g.cellOffset(0, y);
        const int first = firstLive(row, g.width());
        if (first < 0)
            continue;
        int last = g.width() - 1;
        // Needs no bounds check: the row holds a live cell at first, where the loop stops at the
        // latest.
        while (row[last] == 0)
            --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) {
        centreX = g.width() / 2.0;
        centreY = g.height() / 2.0;
    } else {
        // The box ends at the far edge of its last cell, hence the 1: cells 10 to 19 have their
        // middle at 15.
        centreX = (x0 + x1 + 1) / 2.0;
        centreY = (y0 + y1 + 1) / 2.0;
    }
    clampCentre(currentLayout());
    syncBars(currentLayout());
    update();
}

void WorldView::worldChanged()
{
    if (amap.geometry() == shownGeometry) {
        relayout();
        return;
    }
    // Recorded before the rest, so that further calls queued by earlier paints find the sizes
    // equal and keep the user's scale and centre.
    shownGeometry = amap.geometry();
    chosenScale = 0;
    centreX = amap.width() / 2.0;
    centreY = amap.height() / 2.0;
    selected = CellRect{};
    if (floating())
        cancelFloating();
    relayout();
}

void WorldView::relayout()
{
    // The bars are made on the first call, both together, so testing one covers the other. The
    // view is their parent and deletes them.
    if (!hbar) {
        hbar = new QScrollBar(Qt::Horizontal, this);
        hbar->setObjectName(QStringLiteral("worldHScroll"));
        vbar = new QScrollBar(Qt::Vertical, this);
        vbar->setObjectName(QStringLiteral("worldVScroll"));
        for (QScrollBar* b : {hbar, vbar}) {
            b->setFocusPolicy(Qt::NoFocus);
            b->hide();
            connect(b, &QScrollBar::valueChanged, this, &WorldView::barMoved);
        }
    }
    const Layout l = currentLayout();
    // Logical pixels here, as child widgets are placed in them, unlike the thickness in layoutFor.
    const int t = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    hbar->setGeometry(0, height() - t, width() - (l.needV ? t : 0), t);
    vbar->setGeometry(width() - t, 0, t, height() - (l.needH ? t : 0));
    hbar->setVisible(l.needH);
    vbar->setVisible(l.needV);
    syncBars(l);
    update();
}

// Takes the scroll position from the layout into the bars, both in device pixels. The range is set
// before the value because a scroll bar holds its value within its present range.
void WorldView::syncBars(const Layout& l)
{
    if (!hbar)
        return;
    // Setting a range or value can emit valueChanged; the flag makes barMoved ignore it, or a
    // half-updated pair of bars would overwrite the centre.
    syncing = true;
    hbar->setRange(0, int(std::max<int64_t>(0, l.contentW - l.port.width())));
    hbar->setPageStep(std::max(1, l.port.width()));
    hbar->setSingleStep(std::max(16, l.z));
    hbar->setValue(int(l.left));
    vbar->setRange(0, int(std::max<int64_t>(0, l.contentH - l.port.height())));
    vbar->setPageStep(std::max(1, l.port.height()));
    vbar->setSingleStep(std::max(16, l.z));
    vbar->setValue(int(l.top));
    syncing = false;
}

void WorldView::barMoved()
{
    if (syncing)
        return;
    const Layout l = currentLayout();
    if (l.stretched)
        return;
    const double f = double(l.k) / l.z;
    // A bar's value is the pixel at the port's left or top, so half the port is added to reach the
    // centre. The bar's range already limits it, so no clamping follows.
    if (l.needH)
        centreX = (hbar->value() + l.port.width() / 2.0) * f;
    if (l.needV)
        centreY = (vbar->value() + l.port.height() / 2.0) * f;
    update();
}

void WorldView::setSelection(CellRect r)
{
    selected = clipToWorld(r);
    update();
}

// The states must hold w * h entries, row after row, as paintEvent indexes them by j * w + i. A
// width above 0 is what marks a paste as floating.
void WorldView::startFloating(std::vector<uint8_t> states, int w, int h)
{
    floatStates = std::move(states);
    floatW = w;
    floatH = h;
    // Under the pointer if it is over the world, else in the middle.
    const QPoint c = cellAt(mapFromGlobal(QCursor::pos()));
    if (rect().contains(mapFromGlobal(QCursor::pos()))) {
        floatAt = c;
    } else {
        // Else in the middle of what is in view.
        const CellRect v = cellsInView();
        // Half the spare room goes on each side: a view from cell 40, 100 wide, puts a block of 20
        // at 40 + 40 = 80. A block larger than the view starts before it.
        floatAt = QPoint(v.x + (v.w - w) / 2, v.y + (v.h - h) / 2);
    }
    // Qt reports moves without a pressed button only while tracking is on, and the block has to
    // follow the bare pointer.
    setMouseTracking(true);
    update();
}

void WorldView::cancelFloating()
{
    floatStates.clear();
    floatW = floatH = 0;
    setMouseTracking(false);
    update();
}

void WorldView::layFloating()
{
    // Copied first because cancelFloating clears the members. The locals are captured by reference
    // below, so the change has to run before this method returns.
    const std::vector<uint8_t> block = floatStates;
    const int w = floatW, h = floatH;
    const QPoint at = floatAt;
    cancelFloating();
    main->changeWorld("Paste", [&] { layBlock(block, w, h, at.x(), at.y()); });
    main->slapdash();
}

QImage WorldView::picture()
{
    QImage img(size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    QtPainter qp(p);
    // The image has one pixel per logical pixel of the widget, so the layout is made for a ratio
    // of 1 and not the screen's.
    const Layout l = layoutFor(size(), 1, true);
    if (l.stretched) {
        amap.show(&qp, int16_t(width()), int16_t(height()));
    } else if (l.whole) {
        p.translate(l.port.left() + l.ox, l.port.top() + l.oy);
        amap.show(&qp, int16_t(l.contentW), int16_t(l.contentH));
    } else {
        const ViewRegion r = regionOf(l);
        p.setClipRect(l.port);
        // The screen is lent a pointer to a local for the length of this call; it must be taken
        // back before r goes out of scope.
        ascreen.region = &r;
        amap.show(&qp, int16_t(r.w * r.z), int16_t(r.h * r.z));
        ascreen.region = nullptr;
    }
    return img;
}

// Rounds down and not towards zero, so a point just left of the world gives -1 and not cell 0. At
// z = 4 without a margin, device pixel 11 lies in cell 2; at k = 8, position 10.5 lies in cell 84.
QPoint WorldView::cellAt(QPointF pos) const
{
    const qreal dpr = devicePixelRatioF();
    const Layout l = currentLayout();
    if (l.stretched) {
        // Stretched: scale the point by the client area.
        return QPoint(int(std::floor(pos.x() * amap.width() / std::max(1, width()))),
                      int(std::floor(pos.y() * amap.height() / std::max(1, height()))));
    }
    // Below 1:1 a pixel covers k cells: a point inside it picks the cell under it at the
    // cells' own scale, so a stroke follows the pointer cell by cell.
    const QPointF d = pos * dpr - QPointF(l.port.left() + l.ox, l.port.top() + l.oy);
    const double f = double(l.k) / l.z;
    return QPoint(int(std::floor(d.x() * f)), int(std::floor(d.y() * f)));
}

int WorldView::zoom() const { return std::clamp(shownScale(), 1, 4); }

void WorldView::resizeEvent(QResizeEvent* event)
{
    // The stretched paint passes these sizes to the screen, so they follow the widget's size
    // before a new paint is requested.
    cxClient = width();
    cyClient = height();
    QWidget::resizeEvent(event);
    relayout();
}

void WorldView::keyPressEvent(QKeyEvent* event)
{
    const int16_t n = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const int key = event->key();
    if (key == Qt::Key_Home && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        centreOnLive();
        event->accept();
        return;
    }
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down) {
        // Keys are not passed on: nothing else in the window acts on them.
        event->accept();
        return;
    }
    // The arrows act on the map itself, through changeWorld, and leave the view's centre alone.
    // Shift makes a step of 10 cells.
    main->changeWorld("Scroll", [key, n] {
        switch (key) {
        case Qt::Key_Left: amap.scroll_left(n); break;
        case Qt::Key_Up: amap.scroll_up(n); break;
        case Qt::Key_Right: amap.scroll_right(n); break;
        default: amap.scroll_down(n); break;
        }
    });
    update();
    event->accept();
}

namespace {
// Far-off pointer positions (a drag out of the window) are held near the world, so a line
// to them stays short and still reaches the edge.
QPoint nearWorld(QPoint c) { return QPoint(std::clamp(c.x(), -1, amap.width()), std::clamp(c.y(), -1, amap.height())); }
}  // namespace

void WorldView::keyReleaseEvent(QKeyEvent* event)
{
    // A held key can produce release events through auto-repeat; these are skipped so that panning
    // does not stop while Space is still down.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        spaceDown = false;
    QWidget::keyReleaseEvent(event);
}

// The order of the tests decides what a click means: overview, panning, floating paste, Step,
// selection, state picking, then drawing. A floating paste switches off the overview and Space
// panning, so its left click always lays the block.
void WorldView::mousePressEvent(QMouseEvent* event)
{
    // A click in the overview centres the view on the cell there.
    if (event->button() == Qt::LeftButton && !floating()) {
        const QRect o = overviewRect();
        if (o.contains(event->position().toPoint())) {
            const int k = overviewScale();
            const QPointF d = (event->position() - QPointF(o.topLeft())) * devicePixelRatioF();
            // An offset in device pixels times the block side gives cells: pixel 30 at a side of
            // 10 is cell 300.
            centreX = std::clamp(d.x() * k, 0.0, double(amap.width()));
            centreY = std::clamp(d.y() * k, 0.0, double(amap.height()));
            clampCentre(currentLayout());
            syncBars(currentLayout());
            update();
            return;
        }
    }
    // The middle button, or the left one with Space held, takes the view along.
    if (event->button() == Qt::MiddleButton || (event->button() == Qt::LeftButton && spaceDown && !floating())) {
        panning = true;
        panLast = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    const QPoint c = cellAt(event->position());
    if (floating()) {
        // A floating paste takes the next click: left lays it, right drops it.
        if (event->button() == Qt::LeftButton) {
            floatAt = c;
            layFloating();
        } else if (event->button() == Qt::RightButton) {
            cancelFloating();
        }
        return;
    }
    if (event->button() == Qt::RightButton) {
        main->command(cmd::Step);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // Other modifiers are masked out, so the comparison asks for Ctrl and Shift whatever else is
    // held. It comes before the test for Ctrl alone, which would otherwise take this click.
    if (selecting || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        dragging = true;
        anchor = c;
        setSelection(CellRect{c.x(), c.y(), 1, 1});
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+click picks the drawing state from the cell.
        const int s = CellDrawing::stateAt(c.x(), c.y());
        // A negative answer leaves the drawing state as it was.
        if (s >= 0)
            main->setDrawingState(uint8_t(s));
        return;
    }
    // Shift draws with state 0, which erases.
    const uint8_t state = (event->modifiers() & Qt::ShiftModifier) ? 0 : cells.state();
    const QPoint n = nearWorld(c);
    cells.begin(n.x(), n.y(), state);
    update();
}

void WorldView::mouseMoveEvent(QMouseEvent* event)
{
    if (panning) {
        const QPoint p = event->position().toPoint();
        const QPointF d = QPointF(p - panLast) * devicePixelRatioF();
        panLast = p;
        // The signs are reversed so the world follows the hand: dragging right moves the view
        // towards the world's left.
        scrollBy(-qRound(d.x()), -qRound(d.y()));
        return;
    }
    if (floating()) {
        const QPoint c = cellAt(event->position());
        if (c != floatAt) {
            floatAt = c;
            update();
        }
        return;
    }
    if (dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint c = cellAt(event->position());
        // Both end cells are included and the drag may run either way: from column 10 back to 7
        // gives x = 7 and a width of 4.
        setSelection(CellRect{std::min(anchor.x(), c.x()), std::min(anchor.y(), c.y()),
                              std::abs(c.x() - anchor.x()) + 1, std::abs(c.y() - anchor.y()) + 1});
        return;
    }
    if (!cells.drawing() || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint n = nearWorld(cellAt(event->position()));
    cells.lineTo(n.x(), n.y());
    update();
}

void WorldView::mouseReleaseEvent(QMouseEvent* event)
{
    // Either button ends the pan, as either may have begun it.
    if (panning && (event->button() == Qt::MiddleButton || event->button() == Qt::LeftButton)) {
        panning = false;
        unsetCursor();
        return;
    }
    if (dragging && event->button() == Qt::LeftButton) {
        dragging = false;
        return;
    }
    if (event->button() == Qt::LeftButton && cells.drawing()) {
        const QPoint n = nearWorld(cellAt(event->position()));
        // Draws up to the point of release before closing the stroke, since the last move event
        // may have come from an earlier position.
        cells.lineTo(n.x(), n.y());
        endStroke();
    }
}

void WorldView::endStroke()
{
    if (cells.end())
        main->noteDrawing();
    // A world change like the bit plane editor's: the dialogs that show state follow.
    main->slapdash();
    update();
}

// Qt sends this event in place of the second press. Passing a left one on as a press lets quick
// clicks draw a cell each time.
void WorldView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press before it has already stepped once.
    if (floating() || dragging || panning)
        return;
    if (event->button() == Qt::MiddleButton)
        return;
    if (event->button() == Qt::RightButton)
        main->command(cmd::Start);
    else if (event->button() == Qt::LeftButton)
        mousePressEvent(event);
}

void WorldView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // The plain wheel zooms at the pointer, a notch (120) a step; a touchpad's small
        // turns add up.
        if (dy == 0) {
            event->ignore();
            return;
        }
        // Turning back drops the remainder of the other direction, so the first notch back counts
        // in full.
        if ((wheelSteps > 0) != (dy > 0))
            wheelSteps = 0;
        wheelSteps += dy;
        const QPointF at = event->position();
        // Three turns of 50 make 150: one step is taken and 30 is kept for the next event. A large
        // turn may take several steps, all at the same pointer position.
        while (wheelSteps >= 120) {
            wheelSteps -= 120;
            zoomIn(&at);
        }
        while (wheelSteps <= -120) {
            wheelSteps += 120;
            zoomOut(&at);
        }
        event->accept();
        return;
    }
    if (dy == 0)
        return;
    static const int zooms[4] = {cmd::Zoom1, cmd::Zoom2, cmd::Zoom3, cmd::Zoom4};
    // With Ctrl the wheel goes through the four zoom commands instead. The clamp keeps the index
    // within the table, so turning on at 4 repeats the last command.
    const int z = std::clamp(zoom() + (dy > 0 ? 1 : -1), 1, 4);
    main->command(zooms[z - 1]);
    event->accept();
}

void WorldView::dragEnterEvent(QDragEnterEvent* event)
{
    // One local file among the URLs is enough to accept the drag; dropEvent sorts out the others.
    if (event->mimeData()->hasUrls())
        for (const QUrl& u : event->mimeData()->urls())
            if (u.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void WorldView::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            files.append(u.toLocalFile());
    if (files.isEmpty())
        return;
    // The list is copied into the queued call because the event is gone by the time it runs. With
    // main as the context object, Qt discards the call if the window is destroyed first.
    event->acceptProposedAction();
    // Opened once the drop is over, so that the source program is not held by our dialogs.
    QMetaObject::invokeMethod(
        main, [w = main, files] { openFiles(w, files); }, Qt::QueuedConnection);
}
