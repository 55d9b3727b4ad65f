// The main window's client area: paints the world (or the histogram) through the screen,
// scrolls it with the arrow keys and turns the right mouse button into Step and a right
// double click into Step then Start. Its size is the client size the screen stretches to.
#pragma once

#include <QImage>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    MainWindow* main;
    int cxClient = 0;
    int cyClient = 0;
    qint64 paintCount = 0;
};
