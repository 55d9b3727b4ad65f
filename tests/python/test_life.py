"""Life through the workbench against a Life step written here in NumPy."""
import numpy as np
import pytest

from conftest import life_table


def numpy_life(a, wrap):
    if wrap:
        n = sum(np.roll(a, (dy, dx), (0, 1)) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dy or dx)
    else:
        p = np.pad(a, 1)
        h, w = a.shape
        n = sum(p[1 + dy:1 + dy + h, 1 + dx:1 + dx + w] for dy in (-1, 0, 1) for dx in (-1, 0, 1) if dy or dx)
    return ((n == 3) | ((a == 1) & (n == 2))).astype(np.uint8)


@pytest.fixture(params=[False, True], ids=["bit-parallel", "table path"])
def route(wb, request):
    before = wb.table_path
    wb.table_path = request.param
    yield request.param
    wb.table_path = before


@pytest.mark.parametrize("wrap", [True, False])
def test_life_from_a_numpy_table_matches_numpy_life_for_200_generations(wb, route, wrap):
    rng = np.random.default_rng(5)
    a = (rng.random((200, 320)) < 0.3).astype(np.uint8)
    # Cells on every edge and corner, so the wrap (or its absence) matters from the start.
    a[0, :] = a[-1, :] = 1
    a[:, 0] = a[:, -1] = 0
    a[0, 0] = a[-1, -1] = a[0, -1] = a[-1, 0] = 1
    wb.world_type = "2d"
    wb.wrap = wrap
    wb.table[:] = life_table()
    wb.set_states(a)
    done = 0
    for upto in (1, 2, 50, 200):
        wb.run(upto - done)
        while done < upto:
            a = numpy_life(a, wrap)
            done += 1
        np.testing.assert_array_equal(wb.states(), a, err_msg="generation %d" % done)
    assert wb.generation == 200
    assert a.any()  # the comparison was not of two empty worlds


def test_the_algorithmic_life_rule_agrees_on_plane_0(wb):
    rng = np.random.default_rng(8)
    a = (rng.random((200, 320)) < 0.35).astype(np.uint8)
    wb.load_rule("n(3323)")
    wb.set_states(a)
    for _ in range(20):
        a = numpy_life(a, True)
    wb.run(20)
    np.testing.assert_array_equal(wb.plane(0), a.astype(bool))
