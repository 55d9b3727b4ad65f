"""run(): the interpreter lock released, Ctrl+C between generations, progress callbacks,
and the world kept whole whatever stops the run."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import kineta

# Far more generations than any test waits for; a guard in the callback fails the test
# instead of letting a broken stop run for hours.
ENDLESS = 10 ** 9


def guard(limit):
    def check(done):
        if done > limit:
            raise AssertionError("the run was not stopped")
    return check


def replay(wb, seed, rule, n):
    wb.restart(seed=seed)
    wb.load_rule(rule)
    wb.run(n)
    return wb.states()


def test_another_thread_runs_while_the_world_runs(wb):
    wb.load_rule("n(3323)")
    counter = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            counter[0] += 1

    t = threading.Thread(target=spin)
    t.start()
    try:
        time.sleep(0.05)
        # Long enough that a held lock would show: the loop above could not run at all.
        start = time.monotonic()
        before = counter[0]
        wb.run(20000)
        during = counter[0] - before
        elapsed = time.monotonic() - start
    finally:
        stop.set()
        t.join()
    assert wb.generation == 20000
    assert during > 1000, "the other thread counted %d in %.2f s of run" % (during, elapsed)


def test_a_second_thread_may_not_touch_the_world_during_a_run(wb):
    wb.load_rule("n(3323)")
    errors = []
    started = threading.Event()

    def poke(done):
        started.set()
        return not errors  # stops the run once the other thread has been refused

    def other():
        started.wait(10)
        try:
            wb.states()
        except kineta.Error as e:
            errors.append(str(e))

    t = threading.Thread(target=other)
    t.start()
    wb.run(ENDLESS, progress=lambda d: (guard(10 ** 7)(d), poke(d))[1], every=100)
    t.join()
    assert errors == ["the workbench is running in another thread"]


def test_ctrl_c_stops_a_long_run_between_generations(wb):
    seed, rule = 12, "n(3323)"
    wb.restart(seed=seed)
    wb.load_rule(rule)
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            wb.run(ENDLESS, progress=guard(10 ** 6), every=10 ** 5)
    finally:
        timer.cancel()
    g = wb.generation
    assert 0 < g < ENDLESS
    # The world is whole: exactly g generations from the start, as a fresh run of g gives.
    stopped = wb.states()
    np.testing.assert_array_equal(replay(wb, seed, rule, g), stopped)
    # And the workbench goes on working.
    wb.run(5)
    assert wb.generation == g + 5


def test_progress_is_called_every_k_generations_and_can_stop_the_run(wb):
    wb.load_rule("n(3323)")
    seen = []
    wb.run(1050, progress=seen.append, every=100)
    assert seen == list(range(100, 1001, 100))
    assert wb.generation == 1050

    # Between generations the callback may look at the world, and False stops the run.
    pops = []

    def watch(done):
        pops.append(int(wb.population()[1]))
        return done < 30

    wb.reset()
    wb.run(1000, progress=watch, every=10)
    assert wb.generation == 30 and len(pops) == 3

    # An exception from the callback ends the run and comes through as it is.
    wb.reset()
    with pytest.raises(ZeroDivisionError):
        wb.run(100, progress=lambda d: 1 / 0, every=7)
    assert wb.generation == 7

    # The callback may not start another run.
    wb.reset()
    with pytest.raises(kineta.Error, match="already running"):
        wb.run(10, progress=lambda d: wb.run(1), every=5)
    assert wb.generation == 5
    with pytest.raises(ValueError):
        wb.run(10, progress=print, every=0)


def test_run_and_step_agree(wb):
    wb.restart(seed=3)
    wb.load_rule("n(3323)")
    for _ in range(25):
        wb.step()
    stepped = wb.states()
    np.testing.assert_array_equal(replay(wb, 3, "n(3323)", 25), stepped)
    wb.run(0)
    assert wb.generation == 25
