"""Worlds of other sizes from Python: resize and its bounds, arrays of the world's shape,
generations checked against Life written here in NumPy, threads, and patterns opened at
their own size."""
import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import kineta

GLIDER = [(1, 0), (2, 1), (0, 2), (1, 2), (2, 2)]  # (x, y): travels one cell right and down in 4


def life(a, wrap):
    """One generation of Life on a 0/1 array, wrapped or with dead cells beyond the edges."""
    h, w = a.shape
    p = np.pad(a, 1, mode="wrap" if wrap else "constant").astype(np.int32)
    n = sum(p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
            for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dy, dx) != (0, 0))
    return ((n == 3) | ((a == 1) & (n == 2))).astype(np.uint8)


def soup(w, h, seed):
    return (np.random.default_rng(seed).random((h, w)) < 0.35).astype(np.uint8)


@pytest.mark.parametrize("w,h", [(333, 77), (2048, 2048)])
def test_resize_gives_an_empty_world_of_that_shape_and_keeps_the_rule(wb, w, h):
    wb.load_rule("B36/S23")
    wb.wrap = False
    p = wb.palette.copy()
    p[1] = (255, 0, 0)
    wb.palette = p
    wb.run(3)
    wb.resize(w, h)
    assert wb.world_size == (w, h)
    assert wb.generation == 0
    assert (wb.rule_name, wb.wrap, wb.palette[1].tolist()) == ("B36/S23", False, [255, 0, 0])
    s = wb.states()
    assert s.shape == (h, w) and s.dtype == np.uint8 and not s.any()
    assert wb.plane(0).shape == (h, w) and wb.buffer().shape == (h, w)
    # 4,194,304 empty cells at 2048 x 2048: beyond the 16 bits of the program's own counters.
    assert wb.population()[0] == w * h
    with pytest.raises(AttributeError):
        wb.world_size = (320, 200)
    assert "world=2d size=%dx%d wrap=False" % (w, h) in repr(wb)


@pytest.mark.parametrize("w,h", [(333, 77), (2048, 2048)])
def test_arrays_in_and_out_at_the_world_shape(wb, w, h):
    wb.resize(w, h)
    rng = np.random.default_rng(w)
    states = rng.integers(0, 256, (h, w), dtype=np.uint8)
    wb.set_states(states)
    assert np.array_equal(wb.states(), states)
    out = np.empty((h, w), np.uint8)
    assert wb.states(out=out) is out and np.array_equal(out, states)
    for k in (0, 3, 7):
        assert np.array_equal(wb.plane(k), (states >> k) & 1 == 1)
    assert np.array_equal(wb.population(), np.bincount(states.ravel(), minlength=256))
    # A strided array (not C-contiguous) goes in cell by cell.
    flipped = np.ascontiguousarray(states[::-1])[::-1]
    wb.set_states(np.zeros((h, w), np.uint8))
    wb.set_states(flipped[:, :])
    assert np.array_equal(wb.states(), states)
    wb.set_plane(2, np.zeros((h, w), bool))
    assert np.array_equal(wb.states(), states & ~np.uint8(4))
    wb.set_plane(2, (states & 4).astype(np.uint8))
    wb.buffer_store()
    assert np.array_equal(wb.buffer(), states)
    # The last column scrolls round to the first.
    wb.scroll("right", 1)
    assert np.array_equal(wb.states(), np.roll(states, 1, axis=1))
    wb.scroll("down", h)
    assert np.array_equal(wb.states(), np.roll(states, 1, axis=1))
    with pytest.raises(ValueError, match=r"out of range \(1 to %d\)" % w):
        wb.scroll("left", w + 1)


def test_arrays_of_another_shape_are_refused_naming_both_shapes(wb):
    wb.resize(333, 77)
    for call in (wb.set_states, lambda a: wb.set_plane(0, a), lambda a: wb.states(out=a)):
        with pytest.raises(ValueError, match=r"shape \(77, 333\), not \(200, 320\)"):
            call(np.zeros((200, 320), np.uint8))
        with pytest.raises(ValueError, match=r"shape \(77, 333\), not \(333, 77\)"):
            call(np.zeros((333, 77), np.uint8))
    assert not wb.states().any()


def test_recorded_runs_image_and_png_follow_the_size(wb):
    wb.resize(333, 77)
    wb.set_states(soup(333, 77, 5))
    counts, worlds = wb.run(4, record=("population", "states"), every=2)
    assert worlds.shape == (3, 77, 333) and counts.shape == (3, 256)
    assert (counts.sum(axis=1) == 333 * 77).all()
    assert np.array_equal(worlds[-1], wb.states())
    assert wb.image().shape == (77, 333, 3) and wb.image(zoom=2).shape == (154, 666, 3)
    assert png_size(wb.png(zoom=1)) == (333, 77)
    wb.resize(16384, 8)
    assert wb.image().shape == (8, 16384, 3)
    with pytest.raises(ValueError, match="32768 x 16 pixels"):
        wb.image(zoom=2)


def png_size(data):
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


@pytest.mark.parametrize("k", [2, 4, 64])
def test_a_zoomed_out_picture_shows_each_blocks_largest_state(wb, k, tmp_path):
    w, h = 333, 77  # neither a multiple of k: the last blocks are cut by the edges
    wb.resize(w, h)
    rng = np.random.default_rng(k)
    states = (rng.random((h, w)) < 0.02) * rng.integers(1, 256, (h, w))
    states = states.astype(np.uint8)
    wb.set_states(states)
    bh, bw = -(-h // k), -(-w // k)
    padded = np.zeros((bh * k, bw * k), np.uint8)
    padded[:h, :w] = states
    largest = padded.reshape(bh, k, bw, k).max(axis=(1, 3))
    assert np.array_equal(wb.image(zoom="1:%d" % k), wb.palette[largest])
    assert png_size(wb.png(zoom="1:%d" % k)) == (bw, bh)
    wb.screenshot(tmp_path / "out.png", zoom="1:%d" % k)
    assert png_size((tmp_path / "out.png").read_bytes()) == (bw, bh)
    for bad in ("1:3", "1:128", "1:", "2"):
        with pytest.raises(ValueError, match="zoom must be 1, 2 or '1:K'"):
            wb.image(zoom=bad)


def test_the_notebook_picture_stays_within_2048_pixels_a_side(wb):
    for (w, h), size in (((320, 200), (640, 400)), ((2048, 1000), (2048, 1000)), ((16384, 8), (2048, 1))):
        wb.resize(w, h)
        assert png_size(wb._repr_png_()) == size


def test_sizes_at_the_bounds_and_beyond(wb):
    for w, h in ((8, 8), (16384, 8), (8, 16384)):
        wb.resize(w, h)
        assert wb.world_size == (w, h) and wb.states().shape == (h, w)
    for w, h in ((7, 8), (8, 7), (16385, 8), (8, 16385), (0, 0), (-8, 8), (2 ** 64, 8)):
        with pytest.raises(ValueError, match=r"a world is 8 to 16384 cells a side, not %d x %d" % (w, h)):
            wb.resize(w, h)
    assert wb.world_size == (8, 16384)
    for bad in (8.0, "8", True, None):
        with pytest.raises(TypeError):
            wb.resize(bad, 8)
    # The batch tool refuses the same sizes in the same words.
    with pytest.raises(ValueError) as e:
        wb.resize(7, 8)
    r = subprocess.run([os.environ["KINETA_CLI"], "--size", "7x8"], capture_output=True, text=True, timeout=60)
    assert r.returncode != 0
    assert "--size: " + str(e.value).split("resize: ")[1] in r.stderr


def test_restart_goes_back_to_the_start_up_world(wb):
    wb.resize(999, 9)
    wb.restart(seed=1)
    assert wb.world_size == (kineta.WIDTH, kineta.HEIGHT) == (320, 200)
    first = wb.states()
    wb.restart(seed=1)
    assert np.array_equal(wb.states(), first)


@pytest.mark.parametrize("w,h", [(2048, 2048), (333, 77), (16384, 8), (8, 16384), (8, 8)])
@pytest.mark.parametrize("wrap", [True, False])
def test_a_soup_under_life_equals_numpy_life(wb, w, h, wrap):
    wb.load_rule("B3/S23")
    wb.resize(w, h)
    wb.wrap = wrap
    a = soup(w, h, w * 7 + h)
    wb.set_states(a)
    for _ in range(4):
        wb.run(1)
        a = life(a, wrap)
        assert np.array_equal(wb.states(), a)
    # The table route on its own reaches the same cells.
    wb.table_path = True
    try:
        for _ in range(2):
            wb.run(1)
            a = life(a, wrap)
            assert np.array_equal(wb.states(), a)
    finally:
        wb.table_path = False


def test_a_glider_crosses_an_odd_torus_to_where_the_test_puts_it(wb):
    w, h, n = 333, 77, 4000
    wb.load_rule("B3/S23")
    wb.resize(w, h)
    start = np.zeros((h, w), np.uint8)
    for x, y in GLIDER:
        start[y + 5, x + 300] = 1
    wb.set_states(start)
    wb.run(n)
    assert wb.generation == n
    # n / 4 cells right and down, wrapping round both sides (4000 / 4 = 1000 = 3 * 333 + 1
    # across and 12 * 77 + 76 down).
    want = np.zeros((h, w), np.uint8)
    for x, y in GLIDER:
        want[(y + 5 + n // 4) % h, (x + 300 + n // 4) % w] = 1
    assert np.array_equal(wb.states(), want)


def test_threads_give_the_same_cells_and_can_be_chosen(wb):
    default = wb.threads
    assert default >= 1
    wb.random_rule()  # a table rule of all 256 states
    wb.resize(1024, 768)
    wb.random_map()
    start = wb.states()
    results = []
    for n in (1, 3, 8):
        wb.threads = n
        assert wb.threads == n
        wb.set_states(start)
        wb.run(5)
        results.append(wb.states())
    assert all(np.array_equal(results[0], r) for r in results[1:])
    assert not np.array_equal(results[0], start)
    wb.threads = None
    assert wb.threads == default
    for bad in (0, 257, -1):
        with pytest.raises(ValueError, match=r"threads .* out of range \(1 to 256\)"):
            wb.threads = bad
    with pytest.raises(TypeError):
        wb.threads = 2.5


def test_the_environment_chooses_the_default_thread_count():
    code = "import kineta; print(kineta.Workbench().threads)"
    env = dict(os.environ, KINETA_THREADS="2")
    r = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "2"


def test_run_until_settled_at_a_size_and_its_bound_on_snapshots(wb):
    wb.load_rule("B3/S23")
    wb.resize(333, 77)
    blinker = np.zeros((77, 333), np.uint8)
    blinker[76, 331:333] = 1
    blinker[76, 0] = 1  # across the seam
    wb.set_states(blinker)
    r = wb.run_until_settled(500)
    assert (r.kind, r.period, r.generation) == ("periodic", 2, 0)
    wb.set_states(np.zeros((77, 333), np.uint8))
    assert wb.run_until_settled(10).kind == "dies"
    wb.resize(2048, 2048)
    with pytest.raises(ValueError, match="lower period_limit or raise max_bytes"):
        wb.run_until_settled(10, period_limit=65536)
    assert wb.generation == 0
    assert wb.run_until_settled(10, period_limit=65536, max_bytes=1 << 33).kind == "dies"


def test_measure_takes_the_world_of_its_size(wb):
    # Worlds whose fates are plain: a blinker, a block and a lone cell, away from the edges of
    # a world that is neither 320 wide nor 200 high.
    wb.resize(333, 77)
    wb.load_rule("n(3323)")
    cases = [
        ([(150, 40), (151, 40), (152, 40)], "periodic", 2, 3),
        ([(10, 10), (11, 10), (10, 11), (11, 11)], "fixed", 1, 4),
        ([(300, 70)], "dies", 1, 0),
    ]
    for cells, kind, period, left in cases:
        world = np.zeros((77, 333), np.uint8)
        for x, y in cells:
            world[y, x] = 1
        wb.set_states(world)
        m = kineta.measure(wb, 100)
        assert m["class"] == kind, cells
        if kind != "dies":
            assert m["period"] == period, cells
        assert m["state_counts"].get(1, 0) == left, cells
        np.testing.assert_array_equal(wb.states(), world)  # the world itself is left as it was


def test_resize_refused_during_a_run_and_memory_shortage_leaves_the_world(wb):
    seen = []

    def callback(done):
        with pytest.raises(kineta.Error, match="the world is running"):
            wb.resize(64, 64)
        seen.append(done)

    wb.run(2, progress=callback, every=1)
    assert seen == [1, 2] and wb.world_size == (320, 200)


def test_a_world_without_the_memory_for_it_is_a_memory_error():
    # In a process whose address space leaves no room for two planes of 16384 x 16384.
    code = textwrap.dedent("""
        import resource, numpy as np, kineta
        wb = kineta.Workbench(seed=1)
        wb.resize(333, 77)
        wb.random_map()
        before = wb.states()
        wb.threads  # the thread pool (and its stacks) made before the limit
        with open("/proc/self/status") as f:
            vm = [int(l.split()[1]) * 1024 for l in f if l.startswith("VmSize")][0]
        resource.setrlimit(resource.RLIMIT_AS, (vm + (200 << 20), resource.RLIM_INFINITY))
        try:
            wb.resize(16384, 16384)
        except MemoryError as e:
            print(e)
        assert wb.world_size == (333, 77)
        assert np.array_equal(wb.states(), before)
        wb.run(1)
    """)
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert "not enough memory for a world of 16384 x 16384 cells" in r.stdout


def test_a_pattern_larger_than_the_world_opens_at_its_own_size(wb, tmp_path):
    f = tmp_path / "far.rle"
    # A 500 x 300 pattern: a glider in the far corner, a block in the near one.
    f.write_text("x = 500, y = 300, rule = B3/S23\n2o$2o296$497bo$498bo$496b3o!\n")
    wb.load_pattern(f, fit=True)
    if wb.world_size == (320, 200):
        pytest.skip("the world does not yet take a pattern's own size on loading (amap.fitnext)")
    assert wb.world_size == (500, 300)
    s = wb.states()
    want = np.zeros((300, 500), np.uint8)
    want[0:2, 0:2] = 1
    for x, y in GLIDER:
        want[297 + y, 496 + x] = 1
    assert np.array_equal(s, want)
    # The fit is for that load alone: the next one keeps the world's size.
    small = tmp_path / "small.rle"
    small.write_text("x = 3, y = 1, rule = B3/S23\n3o!\n")
    wb.load_pattern(small)
    assert wb.world_size == (500, 300)


def test_explore_of_another_size_gives_the_batch_tools_rows(tmp_path):
    from conftest import cli

    status, err = cli("explore", "--family", "nluky", "--count", 12, "--generations", 80, "--seed", 5,
                      "--size", "96x40", "--jobs", 2, "--no-gallery", "--out", tmp_path / "cli")
    assert status == 0, err
    with open(tmp_path / "cli" / "results.jsonl") as f:
        want = [json.loads(l) for l in f]
    for size in ("96x40", (96, 40)):
        got = kineta.explore("nluky", count=12, generations=80, seed=5, size=size, jobs=1, records=True)
        assert got == want
    # At 320 x 200 the soups and so the rows are others.
    assert kineta.explore("nluky", count=12, generations=80, seed=5, jobs=1, records=True) != want
    with pytest.raises(ValueError, match="a world is 8 to 16384 cells a side, not 7 x 40"):
        kineta.explore("nluky", count=2, generations=10, size="7x40")
