// The main window's client area: paints the world (or the histogram) through the screen,
// scrolls it with the arrow keys, draws cells with the left mouse button, turns the right
// mouse button into Step and a right double click into Step then Start, steps the zoom
// with Ctrl+wheel and opens files dropped on it. The world is drawn at the largest whole
// number of device pixels per cell that fits, centred, so every cell has the same size at
// any screen scale.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include "world/celldraw.h"
#include "world/selection.h"

class MainWindow;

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
    // The cell under a point of the view (logical pixels); may lie outside 0..319 x 0..199.
    QPoint cellAt(QPointF pos) const;
    // The zoom the view shows now (1..4 for the zoom commands' sizes).
    int zoom() const;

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
    std::vector<uint8_t> floatStates;
    int floatW = 0, floatH = 0;
    QPoint floatAt;
};
