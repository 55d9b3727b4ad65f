// The main window's client area: paints the world (or the histogram) through the screen,
// scrolls it with the arrow keys, draws cells with the left mouse button, turns the right
// mouse button into Step and a right double click into Step then Start, steps the zoom
// with Ctrl+wheel and opens files dropped on it. By default (Fit) the world is drawn at the
// largest whole number of device pixels per cell that fits, centred, so every cell has the
// same size at any screen scale; a world too large for that is shown zoomed out, each pixel
// the largest state of a k x k block (display/reduce.h). The wheel zooms at the pointer
// through fixed scales from 1:64 to 32:1, at which the view scrolls over a world larger
// than the window (scroll bars, middle-button or Space + left-button drag, Home centres on
// the live cells, an overview on request). Only the part in view is read when painting.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "engine/geometry.h"

#include "world/celldraw.h"
#include "world/selection.h"

class MainWindow;
class QScrollBar;
struct ViewRegion;

class WorldView : public QWidget {
    Q_OBJECT
public:
    explicit WorldView(MainWindow* main);

    // Draws what the view shows into an image of its size, without the side effects of a
    // paint (no population record, no movie frame).
    QImage picture();
    // Number of paints so far.
    qint64 paints() const { return paintCount; }

    // Where the world goes in an area of device pixels: 320 x 200 cells of zoom x zoom
    // pixels each, centred. An empty rectangle when not even zoom 1 fits (the world is
    // then stretched over the whole area).
    static QRect worldArea(QSize devicePixels, int* zoom = nullptr);
    // The cell under a point of the view (logical pixels); may lie outside the world. Below
    // 1:1 a point inside a pixel picks the cell under it at the cells' own scale.
    QPoint cellAt(QPointF pos) const;
    // The zoom the view shows now (1..4 for the zoom commands' sizes).
    int zoom() const;

    // The scale: 0 is Fit (the whole world, as large as fits); z > 0 is z:1 (z device
    // pixels per cell), -k is 1:k (a device pixel per k x k block).
    int scale() const { return chosenScale; }
    // The scale Fit gives now, or the fixed one, in the same signed form (never 0).
    int shownScale() const;
    // Sets the scale, keeping the cell at anchor (logical pixels of the view; the middle of
    // the view when null) where it is. Values are clamped to 1:MAX_REDUCTION .. 32:1.
    void setScale(int s, const QPointF* anchor = nullptr);
    // The next scale in or out from the one shown.
    void zoomIn(const QPointF* anchor = nullptr);
    void zoomOut(const QPointF* anchor = nullptr);
    // The scales the wheel and Zoom In / Zoom Out step through, from 1:64 to 32:1.
    static const std::vector<int>& scaleSteps();
    // Moves the view by (dx, dy) device pixels (positive: towards the world's right and
    // bottom), within the world.
    void scrollBy(int dx, int dy);
    // Centres the view on the box of the live cells (the middle of the world when none are).
    void centreOnLive();
    // The cell at the middle of the view (in cells, fractional).
    QPointF centre() const { return QPointF(centreX, centreY); }
    // The part of the world in view, in cells (clipped to the world).
    CellRect cellsInView() const;
    // The overview: while the world is larger than the view, a small picture of all of it
    // in the view's top right corner, the part in view framed; a click in it centres the
    // view there. Its picture is made again at most twice a second (less often when that
    // would cost more than a twentieth of the time), so it costs a run little.
    bool overview() const { return overviewOn; }
    void setOverview(bool on);
    // Where the overview lies in the view (logical pixels; empty when it is not shown), and
    // how many cells a side each of its pixels stands for.
    QRect overviewRect() const;
    int overviewScale() const;
    // To be called after the world may have changed size: at a new size the view goes back
    // to Fit on the world's middle and the selection and a floating paste are dropped.
    void worldChanged();
    // Space held down: a left-button drag pans instead of drawing (Space itself is Step).
    void setSpaceHeld(bool down) { spaceDown = down; }
    bool isPanning() const { return panning; }
    QScrollBar* horizontalBar() const { return hbar; }
    QScrollBar* verticalBar() const { return vbar; }

    CellDrawing& drawing() { return cells; }

    // The selection (empty when there is none): dragged with Ctrl+Shift, or with the left
    // button alone in select mode.
    CellRect selection() const { return selected; }
    void setSelection(CellRect r);
    bool selectMode() const { return selecting; }
    void setSelectMode(bool on) { selecting = on; }
    // A floating paste: the block follows the pointer until a left click lays it with its
    // top left at the cell clicked (through place); a right click or cancelFloating drops it.
    void startFloating(std::vector<uint8_t> states, int w, int h);
    bool floating() const { return floatW > 0; }
    void cancelFloating();
    // Where the floating block's top left is now.
    QPoint floatingAt() const { return floatAt; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Where everything goes in an area of device pixels.
    struct Layout {
        QRect port;                          // device pixels the world may use: the view without its bars
        bool stretched = false;              // the default world at Fit in an area smaller than it
        bool whole = false;                  // the whole world in view at z >= 1, unscrolled (the classic paint)
        int k = 1, z = 1;                    // a world pixel is a k x k block; z x z device pixels each
        int64_t contentW = 0, contentH = 0;  // the whole world at that scale, device pixels
        int64_t left = 0, top = 0;           // device pixel of the content at the port's top left
        int ox = 0, oy = 0;                  // where content pixel 0 lies in the port (margin or -left)
        bool needH = false, needV = false;   // scroll bars wanted
    };
    Layout layoutFor(QSize device, qreal dpr, bool bars) const;
    Layout currentLayout() const;
    // The region of the world a layout shows, in painter coordinates of its device.
    static ViewRegion regionOf(const Layout& l);
    // The scale a Fit layout picks for a device area (signed form).
    int fitScale(QSize device) const;
    // Scroll bars shown as the layout asks, with their ranges.
    void relayout();
    void syncBars(const Layout& l);
    void barMoved();
    // Keeps the centre inside the world for the current layout.
    void clampCentre(const Layout& l);
    // The overview's place in device pixels for a layout, and its block side.
    QRect overviewArea(const Layout& l, qreal dpr, int* k) const;
    void paintOverview(QPainter& p, const Layout& l, qreal dpr);
    void endStroke();
    void layFloating();
    // Cells to a rectangle of the view's logical pixels.
    QRectF viewRect(CellRect r) const;

    MainWindow* main;
    int cxClient = 0;
    int cyClient = 0;
    qint64 paintCount = 0;
    CellDrawing cells;
    CellRect selected;
    bool selecting = false;  // select mode
    bool dragging = false;   // a selection is being dragged
    QPoint anchor;
    int chosenScale = 0;
    double centreX = WORLD_W / 2.0, centreY = WORLD_H / 2.0;  // cells
    Geometry shownGeometry;
    int wheelSteps = 0;
    bool overviewOn = false;
    QImage overviewImage;
    qint64 overviewMadeAt = -1;  // ms on overviewClock
    qint64 overviewCostMs = 0;
    Geometry overviewGeometry;  // wheel angle not yet turned into a zoom step (eighths of a degree)
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    bool syncing = false;  // the bars are being set from the layout
    bool panning = false;  // a middle-button (or Space + left) drag moves the view
    QPoint panLast;
    bool spaceDown = false;
    std::vector<uint8_t> floatStates;
    int floatW = 0, floatH = 0;
    QPoint floatAt;
};
