#include "shell/worldview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "display/screen.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "shell/qtmessagesink.h"
#include "shell/qtpainter.h"
#include "world/globals.h"
#include "world/map.h"

WorldView::WorldView(MainWindow* m) : QWidget(m), main(m)
{
    setObjectName(QStringLiteral("worldView"));
    // Every paint covers the whole area: no background erase between generations.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
}

void WorldView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QtPainter qp(p);
    QtMessageSink::painting = true;
    ascreen.dispca(&qp, int16_t(cxClient), int16_t(cyClient));
    QtMessageSink::painting = false;
    ++paintCount;
}

QImage WorldView::picture()
{
    QImage img(size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    QtPainter qp(p);
    amap.show(&qp, int16_t(width()), int16_t(height()));
    return img;
}

void WorldView::resizeEvent(QResizeEvent* event)
{
    cxClient = width();
    cyClient = height();
    QWidget::resizeEvent(event);
}

void WorldView::keyPressEvent(QKeyEvent* event)
{
    const int16_t n = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Left: amap.scroll_left(n); break;
    case Qt::Key_Up: amap.scroll_up(n); break;
    case Qt::Key_Right: amap.scroll_right(n); break;
    case Qt::Key_Down: amap.scroll_down(n); break;
    default:
        // Keys are not passed on: nothing else in the window acts on them.
        event->accept();
        return;
    }
    update();
    event->accept();
}

void WorldView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        main->command(cmd::Step);
}

void WorldView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press before it has already stepped once.
    if (event->button() == Qt::RightButton)
        main->command(cmd::Start);
}
