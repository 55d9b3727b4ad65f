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

    MainWindow* main;
    int cxClient = 0;
    int cyClient = 0;
    qint64 paintCount = 0;
    CellDrawing cells;
};
