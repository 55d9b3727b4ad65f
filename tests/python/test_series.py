"""Series as arrays (run with record=) and run_until_settled, against worlds worked out by
hand and a Life step written in NumPy."""
import numpy as np
import pytest

import kineta
from test_life import numpy_life
from worlds import SETTLING, empty

GLIDER = [[0, 1, 0], [0, 0, 1], [1, 1, 1]]


def glider_world():
    a = empty()
    a[10:13, 10:13] = GLIDER
    return a


def test_population_every_k_generations_has_one_row_per_look(wb):
    wb.load_rule("n(3323)")
    wb.set_states(glider_world())
    for n, every in [(20, 4), (10, 4), (3, 5), (0, 1), (7, 1)]:
        pop = wb.run(n, record="population", every=every)
        assert pop.shape == (n // every + 1, 256) and pop.dtype == np.int64
        # A glider is five live cells in every phase.
        assert (pop[:, 1] == 5).all() and (pop[:, 0] == 64000 - 5).all()
        assert (pop[:, 2:] == 0).all()


def test_recorded_states_are_the_numpy_life_of_the_start(wb):
    rng = np.random.default_rng(3)
    a = (rng.random((200, 320)) < 0.35).astype(np.uint8)
    wb.load_rule("n(3323)")
    wb.set_states(a)
    pop, worlds = wb.run(12, record=("population", "states"), every=3)
    assert worlds.shape == (5, 200, 320) and worlds.dtype == np.uint8
    for i in range(5):
        np.testing.assert_array_equal(worlds[i], a, err_msg="frame %d" % i)
        assert pop[i, 1] == a.sum() and pop[i].sum() == 64000
        for _ in range(3):
            a = numpy_life(a, True)
    assert wb.generation == 12
    # The other order gives the other order; one name gives the array alone.
    worlds2, pop2 = wb.run(2, record=("states", "population"))
    assert worlds2.shape == (3, 200, 320) and pop2.shape == (3, 256)
    assert wb.run(2, record="states").shape == (3, 200, 320)
    assert wb.run(2) is None


def test_a_recording_is_bounded_before_the_run(wb):
    frame = 200 * 320
    wb.run(9, record="states", max_bytes=10 * frame)  # ten frames: exactly the bound
    with pytest.raises(ValueError, match="max_bytes"):
        wb.run(9, record="states", max_bytes=10 * frame - 1)
    with pytest.raises(ValueError, match="max_bytes"):
        wb.run(9, record=("states", "population"), max_bytes=10 * frame)
    wb.run(9, record=("states", "population"), max_bytes=10 * (frame + 256 * 8))
    # The default bound (1 GiB) refuses a recording that would not fit in memory at all.
    g = wb.generation
    with pytest.raises(ValueError, match="max_bytes"):
        wb.run(10 ** 9, record="states")
    assert wb.generation == g


def test_record_arguments_are_checked(wb):
    for bad, kind in [(dict(record="alive"), ValueError), (dict(record=()), ValueError),
                      (dict(record="states", every=0), ValueError), (dict(record="states", max_bytes=-1), ValueError)]:
        with pytest.raises(kind):
            wb.run(4, **bad)
    with pytest.raises(TypeError):
        wb.run(2.0)
    assert wb.generation == 0


def test_a_recording_stopped_by_its_callback_keeps_the_rows_so_far(wb):
    wb.load_rule("n(3323)")
    pop = wb.run(20, record="population", every=4, progress=lambda done: done < 8)
    assert wb.generation == 8
    assert pop.shape == (3, 256)  # generations 0, 4 and 8


@pytest.mark.parametrize("name", SETTLING)
def test_run_until_settled_finds_worlds_worked_out_by_hand(wb, name):
    world, kind, at, period = SETTLING[name]
    wb.load_rule("n(3323)")
    wb.set_states(world)
    s = wb.run_until_settled(1000)
    assert (s.kind, s.generation, s.period) == (kind, at, period)
    # It stops where the repeat shows: one generation after a fixed world, one period after
    # the first snapshot (every 64 generations) inside the cycle.
    seen = at + 1 if period == 1 else -(-at // 64) * 64 + period
    assert s.generations == seen == wb.generation


def test_run_until_settled_agrees_with_the_explorer_on_soups(wb):
    wb.load_rule("n(3323)")
    settled = 0
    for seed in (0, 1, 2, 5):
        rng = np.random.default_rng(seed)
        a = empty()
        a[50:110, 100:180] = rng.random((60, 80)) < 0.3
        wb.set_states(a)
        wb.reset()
        m = kineta.measure(wb, 3000)
        s = wb.run_until_settled(3000)
        if m["class"] == "periodic":
            settled += 1
            assert (s.kind, s.generation, s.period) == ("periodic", m["transient"], m["period"]), seed
        else:
            assert s.kind is None and m["period"] == 0, seed
    assert settled >= 2


def test_a_cycle_as_long_as_the_period_limit_is_found_and_one_longer_is_not(wb):
    # A glider on the 320 x 200 torus comes back after lcm(320, 200) = 1600 cells of its
    # diagonal, four generations each: a cycle of 6400 generations from the start.
    wb.load_rule("n(3323)")
    for limit, found in [(6400, True), (6399, False)]:
        wb.set_states(glider_world())
        wb.reset()
        s = wb.run_until_settled(6500, period_limit=limit)
        if found:
            assert (s.kind, s.generation, s.period, s.generations) == ("periodic", 0, 6400, 6400)
        else:
            assert (s.kind, s.generation, s.period, s.generations) == (None, None, 0, 6500)
    wb.set_states(empty())
    assert wb.run_until_settled(0) == kineta.Settled(None, None, 0, 0)
    for bad in (0, 65537):
        with pytest.raises(ValueError, match="1 to 65536"):
            wb.run_until_settled(10, period_limit=bad)
    wb.run_until_settled(1, period_limit=65536)
