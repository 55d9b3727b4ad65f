"""The notebook view: its model (strokes, bounds, the run on its own thread) without
ipywidgets, the ipywidgets view where it is installed, and a notebook executed as
nbconvert executes it."""
import os
import struct
import sys
import threading
import time

import numpy as np
import pytest

import kineta
from kineta.widget import WorldView


def click(button):
    # Button.click() came with ipywidgets 7; the handlers it calls are older.
    (getattr(button, "click", None) or (lambda: button._click_handlers(button)))()


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", data[16:24])


def test_a_stroke_sets_the_cells_of_its_line_to_the_pen_state(wb):
    wb.clear_planes("all")
    v = WorldView(wb, zoom=2, pen=7)
    # From cell (1, 1) to (10, 4): nine across and three down; a line that steps along x
    # has one cell in each of the ten columns, 1 to 10, rows going down by 1 every three.
    v.stroke([(3, 2), (21, 9)])
    cells = np.argwhere(wb.states() == 7)
    assert len(cells) == 10 and (wb.states() != 0).sum() == 10
    by_x = {x: y for y, x in cells}
    assert sorted(by_x) == list(range(1, 11))
    assert by_x[1] == 1 and by_x[10] == 4
    ys = [by_x[x] for x in range(1, 11)]
    assert ys == sorted(ys) and all(b - a <= 1 for a, b in zip(ys, ys[1:]))
    # A point alone, at the far corner, at zoom 1.
    v.zoom = 1
    v.pen = 255
    v.stroke([(319, 199)])
    assert wb.states()[199, 319] == 255


def test_a_stroke_that_leaves_the_world_draws_nothing_outside_and_no_line_back(wb):
    wb.clear_planes("all")
    v = WorldView(wb, zoom=1, pen=1)
    v.press(5, 100)
    v.move(-3, 100)      # out on the left: nothing drawn there
    v.move(-3, 150)
    v.move(5, 150)       # back in: drawing starts again here, no line from (5, 100)
    v.release()
    s = wb.states()
    assert s[100, 5] == 1 and s[150, 5] == 1
    assert s[101:150, :].sum() == 0
    assert (s != 0).sum() == 2
    assert v.cell_at(320, 0) is None and v.cell_at(0, 200) is None and v.cell_at(319, 199) == (319, 199)


def test_settings_are_refused_outside_their_ranges(wb):
    v = WorldView(wb)
    for name, good, bad in [("zoom", (1, 4), (0, 5)), ("speed", (1, 100000), (0, 100001)), ("pen", (0, 255), (-1, 256))]:
        for g in good:
            setattr(v, name, g)
            assert getattr(v, name) == g
        for b in bad:
            with pytest.raises(ValueError, match="out of range"):
                setattr(v, name, b)
    for z in (1, 2, 3, 4):
        v.zoom = z
        assert png_size(v.picture()) == (320 * z, 200 * z)


def test_the_view_runs_the_world_on_its_own_thread_and_draws_between_bursts(wb):
    wb.load_rule("n(3323)")
    frames = []
    v = WorldView(wb, speed=50, fps=50, on_frame=lambda png, view: frames.append(png))
    v.start()
    try:
        assert v.running
        # This thread is free meanwhile; the workbench belongs to the view's thread.
        deadline = time.monotonic() + 10
        while len(frames) < 3 and time.monotonic() < deadline:
            time.sleep(0.01)
        with pytest.raises(RuntimeError, match="stop it first"):
            v.step()
        v.stroke([(0, 0), (6, 0)])  # laid by the view's thread before its next burst
    finally:
        v.stop()
    assert not v.running and v.error is None
    assert len(frames) >= 3 and all(png_size(f) == (640, 400) for f in frames)
    g = wb.generation
    assert g > 0 and g % 50 == 0
    v.step()
    assert wb.generation == g + 1


def test_the_drawn_cells_are_laid_before_the_next_generation(wb):
    # The identity rule keeps every cell: what was drawn while running is in the world.
    wb.clear_planes("all")
    v = WorldView(wb, speed=1, fps=100)
    v.start()
    try:
        v.pen = 9
        v.stroke([(20, 20), (20, 40)])
        deadline = time.monotonic() + 10
        while v._pending and time.monotonic() < deadline:
            time.sleep(0.01)
    finally:
        v.stop()
    s = wb.states()
    assert (s[10:21, 10] == 9).all() and (s != 0).sum() == 11


def test_without_ipywidgets_the_package_works_and_says_how_to_get_it(wb, monkeypatch):
    monkeypatch.setitem(sys.modules, "ipywidgets", None)
    with pytest.raises(ImportError, match="python3-ipywidgets"):
        kineta.widget(wb)
    WorldView(wb).step()


def test_the_ipywidgets_view_drives_the_model(wb):
    pytest.importorskip("ipywidgets")
    view = kineta.widget(wb, speed=5)
    assert view.model.workbench is wb
    assert png_size(view.image.value) == (640, 400)
    view.zoom.value = 1
    assert png_size(view.image.value) == (320, 200)
    click(view.step_button)
    assert wb.generation == 1
    view.speed.value = 20
    click(view.start_button)
    try:
        deadline = time.monotonic() + 10
        while wb_generation(view) < 41 and time.monotonic() < deadline:
            time.sleep(0.01)
    finally:
        click(view.stop_button)
    assert not view.model.running and wb.generation >= 41
    assert view.status.value == "generation %d" % wb.generation


def wb_generation(view):
    # The status line follows the run; the workbench itself is busy on the view's thread.
    text = view.status.value
    return int(text.split()[1].rstrip(",")) if text.startswith("generation") else 0


NOTEBOOK_CELLS = [
    "import time, kineta\nwb = kineta.Workbench(seed=1)\nwb.load_rule('n(3323)')",
    "view = kineta.widget(wb, speed=10)\nview",
    # A click as the browser's would deliver it (Button.click() is ipywidgets 7 on).
    "def click(b):\n    (getattr(b, 'click', None) or (lambda: b._click_handlers(b)))()\n"
    "click(view.start_button)\nstarted = time.monotonic()",
    # A later cell runs while the world does: the kernel is not busy.
    "while view.model.running and time.monotonic() - started < 0.5:\n    time.sleep(0.05)\nprint('free')",
    "click(view.stop_button)\nprint(wb.generation > 0, wb.generation % 10)",
]


def test_a_notebook_with_the_view_executes_as_nbconvert_executes_it(tmp_path):
    pytest.importorskip("ipywidgets")
    nbformat = pytest.importorskip("nbformat")
    pytest.importorskip("ipykernel")
    execute = pytest.importorskip("nbconvert.preprocessors")
    nb = nbformat.v4.new_notebook()
    nb.cells = [nbformat.v4.new_code_cell(c) for c in NOTEBOOK_CELLS]
    path = tmp_path / "view.ipynb"
    nbformat.write(nb, str(path))
    class Executor(execute.ExecutePreprocessor):
        # ipywidgets 6 opens its comms without the state that this nbclient reads from
        # them (Debian 12 ships the two): such a widget is left out of the saved state.
        def on_comm_open_jupyter_widget(self, msg):
            if "state" not in msg["content"]["data"]:
                return None
            return super().on_comm_open_jupyter_widget(msg)

    # jupyter nbconvert --execute, as a library call.
    ep = Executor(timeout=120, kernel_name="python3")
    done, _ = ep.preprocess(nbformat.read(str(path), as_version=4), {"metadata": {"path": str(tmp_path)}})
    outputs = [o for c in done.cells for o in c.get("outputs", [])]
    assert not [o for o in outputs if o.get("output_type") == "error"]
    views = [o for o in outputs if "application/vnd.jupyter.widget-view+json" in o.get("data", {})]
    assert len(views) == 1
    printed = "".join(o.get("text", "") for o in outputs if o.get("output_type") == "stream" and o.get("name") == "stdout")
    assert printed.split() == ["free", "True", "0"]
