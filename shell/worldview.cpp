#include "shell/worldview.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QCursor>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "display/screen.h"
#include "engine/plane.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "shell/openfiles.h"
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
    setAcceptDrops(true);
}

QRect WorldView::worldArea(QSize device, int* zoom)
{
    const int z = std::min(device.width() / WORLD_W, device.height() / WORLD_H);
    if (zoom)
        *zoom = std::max(z, 1);
    if (z < 1)
        return QRect();
    return QRect((device.width() - WORLD_W * z) / 2, (device.height() - WORLD_H * z) / 2, WORLD_W * z, WORLD_H * z);
}

void WorldView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QtPainter qp(p);
    // The painter's own scale is the device's pixel ratio: the screen's, or that of the
    // image the view is rendered into.
    qreal dpr = p.deviceTransform().m11();
    if (dpr <= 0)
        dpr = 1;
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    const QRect area = worldArea(device);
    QtMessageSink::painting = true;
    if (area.isEmpty()) {
        ascreen.dispca(&qp, int16_t(cxClient), int16_t(cyClient));
    } else {
        p.save();
        p.scale(1 / dpr, 1 / dpr);
        // Only the margins are cleared: the world covers the rest on every paint.
        const QRect all(QPoint(0, 0), device);
        for (const QRect& r : QRegion(all).subtracted(area))
            p.fillRect(r, Qt::black);
        p.translate(area.topLeft());
        ascreen.dispca(&qp, int16_t(area.width()), int16_t(area.height()));
        p.restore();
    }
    QtMessageSink::painting = false;
    // The selection and a floating paste over the world.
    if (!selected.empty() || floating()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        if (!selected.empty()) {
            p.fillRect(viewRect(selected), QColor(80, 160, 255, 60));
            p.setPen(QPen(QColor(80, 160, 255), 1, Qt::DashLine));
            p.drawRect(viewRect(selected).adjusted(0, 0, -1, -1));
        }
        if (floating()) {
            const CellRect r{floatAt.x(), floatAt.y(), floatW, floatH};
            p.fillRect(viewRect(r), QColor(255, 255, 255, 40));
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

QRectF WorldView::viewRect(CellRect r) const
{
    const qreal dpr = devicePixelRatioF();
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    int z = 1;
    const QRect area = worldArea(device, &z);
    if (area.isEmpty()) {
        const qreal sx = qreal(width()) / WORLD_W, sy = qreal(height()) / WORLD_H;
        return QRectF(r.x * sx, r.y * sy, r.w * sx, r.h * sy);
    }
    return QRectF((area.left() + r.x * z) / dpr, (area.top() + r.y * z) / dpr, r.w * z / dpr, r.h * z / dpr);
}

void WorldView::setSelection(CellRect r)
{
    selected = clipToWorld(r);
    update();
}

void WorldView::startFloating(std::vector<uint8_t> states, int w, int h)
{
    floatStates = std::move(states);
    floatW = w;
    floatH = h;
    // Under the pointer if it is over the world, else in the middle.
    const QPoint c = cellAt(mapFromGlobal(QCursor::pos()));
    floatAt = rect().contains(mapFromGlobal(QCursor::pos())) ? c : QPoint((WORLD_W - w) / 2, (WORLD_H - h) / 2);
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
    const QRect area = worldArea(size());
    if (area.isEmpty()) {
        amap.show(&qp, int16_t(width()), int16_t(height()));
    } else {
        p.translate(area.topLeft());
        amap.show(&qp, int16_t(area.width()), int16_t(area.height()));
    }
    return img;
}

QPoint WorldView::cellAt(QPointF pos) const
{
    const qreal dpr = devicePixelRatioF();
    const QSize device(qRound(width() * dpr), qRound(height() * dpr));
    int z = 1;
    const QRect area = worldArea(device, &z);
    if (area.isEmpty()) {
        // Stretched: scale the point by the client area.
        return QPoint(int(std::floor(pos.x() * WORLD_W / std::max(1, width()))),
                      int(std::floor(pos.y() * WORLD_H / std::max(1, height()))));
    }
    const QPointF d = pos * dpr - QPointF(area.topLeft());
    return QPoint(int(std::floor(d.x() / z)), int(std::floor(d.y() / z)));
}

int WorldView::zoom() const
{
    int z = 1;
    worldArea(size(), &z);
    return std::clamp(z, 1, 4);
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
    const int key = event->key();
    if (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down) {
        // Keys are not passed on: nothing else in the window acts on them.
        event->accept();
        return;
    }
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
QPoint nearWorld(QPoint c) { return QPoint(std::clamp(c.x(), -1, WORLD_W), std::clamp(c.y(), -1, WORLD_H)); }
}  // namespace

void WorldView::mousePressEvent(QMouseEvent* event)
{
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
    if (selecting || mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        dragging = true;
        anchor = c;
        setSelection(CellRect{c.x(), c.y(), 1, 1});
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        // Ctrl+click picks the drawing state from the cell.
        const int s = CellDrawing::stateAt(c.x(), c.y());
        if (s >= 0)
            main->setDrawingState(uint8_t(s));
        return;
    }
    const uint8_t state = (event->modifiers() & Qt::ShiftModifier) ? 0 : cells.state();
    const QPoint n = nearWorld(c);
    cells.begin(n.x(), n.y(), state);
    update();
}

void WorldView::mouseMoveEvent(QMouseEvent* event)
{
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
    if (dragging && event->button() == Qt::LeftButton) {
        dragging = false;
        return;
    }
    if (event->button() == Qt::LeftButton && cells.drawing()) {
        const QPoint n = nearWorld(cellAt(event->position()));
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

void WorldView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press before it has already stepped once.
    if (floating() || dragging)
        return;
    if (event->button() == Qt::RightButton)
        main->command(cmd::Start);
    else if (event->button() == Qt::LeftButton)
        mousePressEvent(event);
}

void WorldView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    const int dy = event->angleDelta().y();
    if (dy == 0)
        return;
    static const int zooms[4] = {cmd::Zoom1, cmd::Zoom2, cmd::Zoom3, cmd::Zoom4};
    const int z = std::clamp(zoom() + (dy > 0 ? 1 : -1), 1, 4);
    main->command(zooms[z - 1]);
    event->accept();
}

void WorldView::dragEnterEvent(QDragEnterEvent* event)
{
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
    event->acceptProposedAction();
    // Opened once the drop is over, so that the source program is not held by our dialogs.
    QMetaObject::invokeMethod(
        main, [w = main, files] { openFiles(w, files); }, Qt::QueuedConnection);
}
