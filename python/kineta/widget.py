"""An interactive view of the workbench for Jupyter: the world as a picture with Start,
Stop and Step, the speed, the zoom and drawing with the mouse.

WorldView is the model: it runs the world on a thread of its own, so the notebook's kernel
stays free (no busy cell) while the picture follows the run, and it turns mouse strokes
into cells. It needs nothing but the workbench; kineta.widget(wb) puts ipywidgets controls
on it. Mouse drawing needs ipyevents as well; without it the view shows the world and its
controls, and WorldView.stroke draws from code.
"""

import threading
import time

import numpy as np

from ._kineta import encode_png

__all__ = ["WorldView", "widget", "HOW_TO_GET_IPYWIDGETS"]

HOW_TO_GET_IPYWIDGETS = ("kineta.widget needs ipywidgets: on Debian 'apt-get install python3-ipywidgets', "
                         "elsewhere 'pip install ipywidgets'")

ZOOMS = (1, 2, 3, 4)
MAX_SPEED = 100000


def _line(x0, y0, x1, y1):
    """The cells of a straight line from (x0, y0) to (x1, y1), both ends included."""
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x1 > x0 else -1), (1 if y1 > y0 else -1)
    err = dx + dy
    out = []
    while True:
        out.append((x0, y0))
        if x0 == x1 and y0 == y1:
            return out
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


class WorldView:
    """What the notebook view shows and does, without ipywidgets.

    speed: generations per picture (1 to 100000); zoom: pixels per cell (1 to 4); pen: the
    state a stroke draws (0 to 255). on_frame(png_bytes, view) is called with every new
    picture, from the run's thread while it runs. While the view runs the world, the
    workbench refuses calls from other threads: stop() first (or draw through the view,
    whose strokes are laid between two bursts of generations).
    """

    def __init__(self, workbench, *, speed=1, zoom=2, pen=1, fps=20, on_frame=None):
        self.workbench = workbench
        self.speed = speed
        self.zoom = zoom
        self.pen = pen
        self.fps = fps
        self.on_frame = on_frame
        self.error = None
        self._lock = threading.Lock()
        self._pending = []   # (x, y, state) cells drawn while the world runs
        self._last = None    # the last point of the stroke in progress
        self._thread = None
        self._stop = threading.Event()

    # ---- settings ------------------------------------------------------------------------

    @property
    def speed(self):
        return self._speed

    @speed.setter
    def speed(self, n):
        n = int(n)
        if not 1 <= n <= MAX_SPEED:
            raise ValueError("speed %d is out of range (1 to %d generations a picture)" % (n, MAX_SPEED))
        self._speed = n

    @property
    def zoom(self):
        return self._zoom

    @zoom.setter
    def zoom(self, z):
        z = int(z)
        if z not in ZOOMS:
            raise ValueError("zoom %d is out of range (1 to 4)" % z)
        self._zoom = z

    @property
    def pen(self):
        return self._pen

    @pen.setter
    def pen(self, s):
        s = int(s)
        if not 0 <= s <= 255:
            raise ValueError("pen state %d is out of range (0 to 255)" % s)
        self._pen = s

    @property
    def running(self):
        return self._thread is not None and self._thread.is_alive()

    # ---- the picture ---------------------------------------------------------------------

    def picture(self):
        """What the window shows, at the view's zoom, as the bytes of a PNG image."""
        if self.zoom in (1, 2):
            return self.workbench.png(zoom=self.zoom)
        rgb = self.workbench.image(zoom=1)
        return encode_png(np.repeat(np.repeat(rgb, self.zoom, axis=0), self.zoom, axis=1))

    def refresh(self):
        png = self.picture()
        if self.on_frame is not None:
            self.on_frame(png, self)
        return png

    # ---- running -------------------------------------------------------------------------

    def start(self):
        """Run the world on the view's thread until stop(); the picture follows."""
        if self.running:
            return
        self.error = None
        self._stop.clear()
        self._thread = threading.Thread(target=self._loop, name="kineta view", daemon=True)
        self._thread.start()

    def stop(self, timeout=5.0):
        """Stop the run after the burst of generations in progress; waits for it."""
        self._stop.set()
        t = self._thread
        if t is not None and t is not threading.current_thread():
            t.join(timeout)
        self._thread = None
        self._apply_pending()

    def step(self):
        """One generation (only while the view is stopped)."""
        if self.running:
            raise RuntimeError("the view is running: stop it first")
        self._apply_pending()
        self.workbench.step()
        return self.refresh()

    def _loop(self):
        try:
            while not self._stop.is_set():
                begun = time.monotonic()
                self._apply_pending()

                def check(done):
                    return not self._stop.is_set()

                self.workbench.run(self.speed, progress=check, every=max(1, min(self.speed, 1000)))
                self.refresh()
                rest = 1.0 / self.fps - (time.monotonic() - begun)
                if rest > 0:
                    self._stop.wait(rest)
        except BaseException as e:  # shown by the view; the thread must not die silently
            self.error = e
            self._stop.set()
            if self.on_frame is not None:
                try:
                    self.on_frame(None, self)
                except Exception:
                    pass

    # ---- drawing -------------------------------------------------------------------------

    def cell_at(self, px, py):
        """The cell (x, y) under picture pixel (px, py), or None outside the world."""
        x, y = int(px) // self.zoom, int(py) // self.zoom
        width, height = self.workbench.world_size
        if 0 <= x < width and 0 <= y < height and px >= 0 and py >= 0:
            return x, y
        return None

    def press(self, px, py):
        """A stroke begins at picture pixel (px, py): that cell takes the pen's state."""
        self._last = None
        self.move(px, py)

    def move(self, px, py):
        """The stroke goes on to (px, py): every cell on the way takes the pen's state.

        Outside the world nothing is drawn and the stroke starts again where it comes back.
        """
        c = self.cell_at(px, py)
        if c is None:
            self._last = None
            return
        cells = [c] if self._last is None else _line(self._last[0], self._last[1], c[0], c[1])
        self._last = c
        with self._lock:
            self._pending.extend((x, y, self.pen) for x, y in cells)
        if not self.running:
            self._apply_pending()
            self.refresh()

    def release(self):
        self._last = None

    def stroke(self, points):
        """Draws a whole stroke through the picture pixels given, [(px, py), ...]."""
        points = list(points)
        if points:
            self.press(*points[0])
            for p in points[1:]:
                self.move(*p)
            self.release()

    def _apply_pending(self):
        with self._lock:
            cells, self._pending = self._pending, []
        if not cells:
            return
        states = self.workbench.states()
        for x, y, s in cells:
            states[y, x] = s
        self.workbench.set_states(states)


def widget(workbench, **settings):
    """The workbench in an interactive Jupyter view (ipywidgets).

    Start and Stop run the world on a thread of the view (the kernel stays free and the
    picture follows the run), Step runs one generation; the speed slider sets generations a
    picture, the zoom list the size, the pen the state drawn with the mouse (with ipyevents
    installed). Settings go to WorldView (speed, zoom, pen, fps). Its .model is the
    WorldView; while it runs, stop it before calling the workbench from a cell.
    """
    try:
        import ipywidgets
    except ImportError:
        raise ImportError(HOW_TO_GET_IPYWIDGETS) from None
    return _View(ipywidgets, workbench, settings)


class _View:
    def __init__(self, w, workbench, settings):
        self.model = WorldView(workbench, **settings)
        m = self.model
        self.image = w.Image(format="png", value=m.picture())
        self.start_button = w.Button(description="Start")
        self.stop_button = w.Button(description="Stop")
        self.step_button = w.Button(description="Step")
        self.speed = w.IntSlider(value=m.speed, min=1, max=1000, description="gen/picture")
        self.zoom = w.Dropdown(options=[("%d:1" % z, z) for z in ZOOMS], value=m.zoom, description="zoom")
        self.pen = w.BoundedIntText(value=m.pen, min=0, max=255, description="pen state")
        self.status = w.Label(value=self._status())
        self.start_button.on_click(lambda b: self._start())
        self.stop_button.on_click(lambda b: self._stop())
        self.step_button.on_click(lambda b: self._step())
        self.speed.observe(lambda c: setattr(m, "speed", c["new"]), names="value")
        self.zoom.observe(self._zoom, names="value")
        self.pen.observe(lambda c: setattr(m, "pen", c["new"]), names="value")
        m.on_frame = self._frame
        controls = w.HBox([self.start_button, self.stop_button, self.step_button, self.speed])
        settings_row = w.HBox([self.zoom, self.pen, self.status])
        self.box = w.VBox([self.image, controls, settings_row])
        self.events = self._mouse()

    def _status(self):
        m = self.model
        if m.error is not None:
            return "stopped: %s" % m.error
        return "generation %d%s" % (m.workbench.generation, ", running" if m.running else "")

    def _frame(self, png, model):
        if png is not None:
            self.image.value = png
        self.status.value = self._status()

    def _start(self):
        self.model.start()
        self.status.value = self._status()

    def _stop(self):
        self.model.stop()
        self.model.refresh()

    def _step(self):
        if not self.model.running:
            self.model.step()

    def _zoom(self, change):
        self.model.zoom = change["new"]
        if not self.model.running:
            self.model.refresh()

    def _mouse(self):
        try:
            from ipyevents import Event
        except ImportError:
            return None
        e = Event(source=self.image, watched_events=["mousedown", "mousemove", "mouseup", "mouseleave"])
        held = [False]

        def handle(event):
            x, y = event.get("dataX", event.get("relativeX")), event.get("dataY", event.get("relativeY"))
            kind = event.get("type")
            if kind == "mousedown":
                held[0] = True
                self.model.press(x, y)
            elif kind == "mousemove" and held[0]:
                self.model.move(x, y)
            else:
                held[0] = False
                self.model.release()

        e.on_dom_event(handle)
        return e

    def _ipython_display_(self):
        from IPython.display import display
        display(self.box)

    def __repr__(self):
        return "<kineta view of %r>" % (self.model.workbench,)
