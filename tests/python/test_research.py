"""kineta.explore, kineta.measure and kineta.info: the batch tool's numbers and files, the
measures of worlds worked out by hand, and Ctrl+C."""
import json
import os
import signal
import subprocess
import threading
import warnings

import numpy as np
import pytest

import kineta
from conftest import CLI, SOURCE, cli
from worlds import SETTLING

MEASURED = ("class", "period", "transient", "died_at", "generations", "pop0", "pop0_mean", "activity",
            "state_entropy", "input_entropy", "input_entropy_sd", "states", "score", "pop0_series")


def cli_rows(out):
    with open(os.path.join(out, "results.jsonl")) as f:
        return [json.loads(l) for l in f]


def test_explore_gives_the_rows_and_files_of_kineta_cli_explore(tmp_path, capsys):
    args = dict(count=40, generations=150, seed=3)
    status, err = cli("explore", "--family", "nluky", "--count", 40, "--generations", 150, "--seed", 3,
                      "--jobs", 2, "--out", tmp_path / "cli")
    assert status == 0, err
    expected = cli_rows(tmp_path / "cli")
    assert len(expected) == 40

    capsys.readouterr()
    got = kineta.explore("nluky", jobs=1, **args)
    # What the explorer reports reaches Python's sys.stderr (a notebook shows it).
    assert "40 candidates: dies" in capsys.readouterr().err
    assert got.dtype.names[:5] == ("k", "element", "rule", "name", "class")
    assert list(got["k"]) == list(range(40))
    for row, want in zip(got, expected):
        assert row["rule"] == want["rule"] and row["name"] == want["name"]
        for key in MEASURED:
            np.testing.assert_array_equal(row[key], want[key], err_msg=key)
        dense = np.zeros(256, np.uint32)
        for s, n in want["state_counts"].items():
            dense[int(s)] = n
        np.testing.assert_array_equal(row["state_counts"], dense)
    assert kineta.explore("nluky", records=True, **args) == expected

    # With out, the folder is the batch tool's, byte for byte (gallery included).
    kineta.explore("nluky", out=tmp_path / "py", **args)
    for f in ("results.csv", "results.jsonl", "explore.json", "index.html"):
        assert (tmp_path / "py" / f).read_bytes() == (tmp_path / "cli" / f).read_bytes(), f
    assert sorted(os.listdir(tmp_path / "py" / "experiments")) == sorted(os.listdir(tmp_path / "cli" / "experiments"))


def test_explore_refuses_what_the_batch_tool_refuses(tmp_path, capsys):
    with pytest.raises(kineta.Error, match="random family has no end: give count="):
        kineta.explore("random")
    with pytest.raises(kineta.Error, match=r"^count=101: the family holds only 100 rules$"):
        kineta.explore("n(33XX)", count=101)
    assert "the family holds" not in capsys.readouterr().err  # raised, not also printed
    # Another exploration's folder is not overwritten.
    kineta.explore("n(33XX)", count=3, generations=20, out=tmp_path, gallery=False)
    before = (tmp_path / "results.jsonl").read_bytes()
    with pytest.raises(kineta.Error, match="holds another exploration"):
        kineta.explore("n(33XX)", count=3, generations=21, out=tmp_path)
    assert (tmp_path / "results.jsonl").read_bytes() == before
    for bad, kind in [(dict(count=0), ValueError), (dict(generations=0), ValueError),
                      (dict(generations=1000001), ValueError), (dict(soup=101), ValueError),
                      (dict(seed=-1), ValueError), (dict(jobs=0), ValueError), (dict(world="1d8"), ValueError),
                      (dict(world="sum8", wrap=False), ValueError), (dict(count=2.5), TypeError)]:
        with pytest.raises(kind):
            kineta.explore("n(33XX)", **bad)


def test_ctrl_c_stops_an_exploration_and_keeps_its_rows(tmp_path):
    timer = threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            kineta.explore("nluky", generations=400, jobs=1, out=tmp_path, gallery=False)
    finally:
        timer.cancel()
    kept = [l for l in (tmp_path / "rows.part").read_text().splitlines() if l]
    assert 0 < len(kept) < 10000
    # The next Ctrl+C is Python's again.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


@pytest.mark.parametrize("name", SETTLING)
def test_measure_of_worlds_worked_out_by_hand(wb, name):
    world, kind, at, period = SETTLING[name]
    wb.load_rule("n(3323)")
    wb.set_states(world)
    m = kineta.measure(wb, 300)
    assert m["class"] == kind
    assert (m["period"], m["transient"]) == (period, at)
    assert m["died_at"] == (at if kind == "dies" else -1)
    # What is left: nothing, the block's four cells or the blinker's three.
    assert m["state_counts"].get(1, 0) == {"dies": 0, "fixed": 4, "periodic": 3}[kind]
    np.testing.assert_array_equal(wb.states(), world)  # the workbench's world is left as it was
    assert wb.generation == 0


def test_measure_gives_the_numbers_of_kineta_cli_explore_from_the_same_start(wb, tmp_path):
    # A busy start and a rule that keeps it busy, so that every measure is far from zero.
    wb.restart(seed=11)
    wb.load_rule("n(3323)")
    wb.run(3)
    wb.save_pattern(tmp_path / "start.jcp")
    wb.save_rule(tmp_path / "life.jc")
    (tmp_path / "family.txt").write_text(str(tmp_path / "life.jc") + "\n")
    for world, wrap in [("2d", True), ("2d", False), ("sum8", True), ("sum4", True)]:
        wb.world_type = world
        wb.wrap = wrap
        out = tmp_path / ("cli-%s-%s" % (world, wrap))
        status, err = cli("explore", "--family", tmp_path / "family.txt", "--pattern", tmp_path / "start.jcp",
                          "--generations", 400, "--world", world, "--wrap", "on" if wrap else "off", "--no-gallery",
                          "--out", out)
        assert status == 0, err
        (want,) = cli_rows(out)
        got = kineta.measure(wb, 400)
        for key in MEASURED:
            assert got[key] == want[key], (world, wrap, key)
        assert got["state_series"] == {int(s): v for s, v in want["state_series"].items()}
        if world == "2d":
            assert got["activity"] > 0.01


def test_measure_refuses_worlds_the_explorer_does_not_run(wb):
    wb.world_type = "1d8"
    with pytest.raises(kineta.Error, match="not 1d8"):
        kineta.measure(wb, 10)
    wb.world_type = "2d"
    for bad in (0, 1000001):
        with pytest.raises(ValueError, match="1 to 1000000"):
            kineta.measure(wb, bad)
    assert kineta.measure(wb, 1)["generations"] == 1


def cli_info(path):
    r = subprocess.run([CLI, "info", str(path), "--json"], capture_output=True, text=True, timeout=60)
    return r.returncode, r.stdout, r.stderr


def test_info_is_kineta_cli_info_as_a_dict_and_leaves_the_workbench_alone(wb, tmp_path):
    wb.load_rule("B36/S23")
    wb.save_pattern(tmp_path / "soup.rle")
    wb.save_palette(tmp_path / "colours.jcc")
    wb.load_rule("n(3323)")
    before = (wb.states(), wb.table.copy(), wb.palette, wb.rule_name, wb.world_type, wb.generation)
    for path in (f"{SOURCE}/library/life.jc", tmp_path / "soup.rle", tmp_path / "colours.jcc", "B3/S23"):
        status, out, err = cli_info(path)
        assert status == 0, err
        assert kineta.info(path) == json.loads(out), path
    after = (wb.states(), wb.table.copy(), wb.palette, wb.rule_name, wb.world_type, wb.generation)
    for a, b in zip(before, after):
        np.testing.assert_array_equal(a, b)
    # Worked out by hand: the RLE holds the 320 x 200 world it was saved from.
    d = kineta.info(tmp_path / "soup.rle")
    assert d["kind"] == "pattern" and d["form"] == "RLE"
    assert sum(d["states"].values()) == 64000


def test_info_of_a_file_it_cannot_read_raises_the_batch_tools_message(tmp_path):
    for path, text in [(tmp_path / "none.jc", "No such file"), (tmp_path / "text.dat", "is not a file this program knows")]:
        if path.name == "text.dat":
            path.write_bytes(b"hello\n")
        status, out, err = cli_info(path)
        assert status == 1
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            with pytest.raises(kineta.FileError) as e:
                kineta.info(path)
        assert not seen
        assert str(path) in str(e.value) and text in str(e.value)
        assert e.value.filename == str(path)
        assert str(e.value) in err


def test_rows_become_a_structured_array_by_their_json_types():
    rows = [{"k": 0, "rule": "n(1)", "score": 0.5, "period": 2, "pop0_series": [1, 2, 3],
             "state_counts": {"0": 7, "255": 1}, "state_series": {"1": [4, 5]}, "mixed": 1},
            {"k": 1, "rule": "n(22)", "score": 1.25, "period": 0, "pop0_series": [4, 5, 6],
             "state_counts": {}, "state_series": {}, "mixed": 2.5}]
    a = kineta.research.rows_to_array(rows)
    assert a.dtype.names == ("k", "rule", "score", "period", "pop0_series", "state_counts", "mixed")
    assert a["rule"].tolist() == ["n(1)", "n(22)"] and a["rule"].dtype == np.dtype("U5")
    assert a["score"].tolist() == [0.5, 1.25] and a["period"].dtype == np.int64
    assert a["pop0_series"].shape == (2, 3) and a["pop0_series"][1].tolist() == [4, 5, 6]
    assert a.dtype["pop0_series"].base == np.int32
    rows[1]["pop0_series"] = [4, 5, 2 ** 31]  # one past what 32 bits hold
    assert kineta.research.rows_to_array(rows).dtype["pop0_series"].base == np.int64
    rows[1]["pop0_series"] = [4, 5, 6]
    assert a["state_counts"].shape == (2, 256)
    assert a["state_counts"][0, 0] == 7 and a["state_counts"][0, 255] == 1 and a["state_counts"][1].sum() == 0
    assert a["mixed"].dtype == np.float64 and a["mixed"].tolist() == [1.0, 2.5]
    assert rows[0]["mixed"] == 1 and isinstance(rows[0]["mixed"], int)  # the rows are left as they were
    assert len(kineta.research.rows_to_array([])) == 0
