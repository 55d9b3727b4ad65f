"""The same script gives the same world and the same files as the same kineta-cli line."""
import os
import shutil

import numpy as np
import pytest

import kineta
from conftest import SOURCE, cli, life_table


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_workbench_is_one_object_and_a_seed_gives_the_seeded_start(wb, tmp_path):
    assert kineta.Workbench() is wb
    for seed in (1, 4242, 4294967295):
        wb.restart()
        assert kineta.Workbench(seed=seed) is wb
        wb.save_pattern(tmp_path / "py.jcp", format="bin")
        status, err = cli("--seed", seed, "--save-pattern", tmp_path / "cli.jcp", "--format", "bin")
        assert status == 0, err
        assert read(tmp_path / "py.jcp") == read(tmp_path / "cli.jcp"), seed
    # Different seeds give different worlds: the comparison above is not of constants.
    wb.restart(seed=1)
    one = wb.states()
    wb.restart(seed=2)
    assert not np.array_equal(one, wb.states())


# Each case: the kineta-cli commands after --seed, and the same steps as Python.
CASES = {
    "life": (["--rule", "n(3323)", "-n", "100"],
             lambda w, d: (w.load_rule("n(3323)"), w.run(100))),
    "experiment open world": (["--rule", f"{SOURCE}/library/life-guns.jc", "-n", "60"],
                              lambda w, d: (w.load_experiment(f"{SOURCE}/library/life-guns.jc"), w.run(60))),
    "random paths": (["--random-rule", "--random-map", "--texture", "init=1-2,input=3,h=4-5,density=30",
                      "--planes", "random", "6", "40", "-n", "25", "--scroll", "left", "7",
                      "--swap-planes", "--planes", "xor", "1", "0", "--step"],
                     lambda w, d: (w.random_rule(), w.random_map(),
                                   w.texture(init=range(1, 3), input=3, h="4-5", density=30),
                                   w.random_planes(6, 40), w.run(25), w.scroll("left", 7), w.swap_planes(),
                                   w.plane_op("xor", 1, 0), w.step())),
    "sum world and buffer": (["--rule", "t(976)", "--world", "sum8", "-n", "30",
                              "--planes", "store", "0", "3", "--planes", "invert", "0",
                              "--planes", "recall", "0", "5", "--world", "1d8", "--wrap", "off", "-n", "40"],
                             lambda w, d: (w.load_rule("t(976)"), setattr(w, "world_type", "sum8"), w.run(30),
                                           w.buffer_store(0, 3), w.invert_planes([0]), w.buffer_recall(0, 5),
                                           setattr(w, "world_type", "1d8"), setattr(w, "wrap", False),
                                           w.run(40))),
}


@pytest.mark.parametrize("case", CASES)
def test_python_steps_give_the_world_and_files_of_the_cli_line(wb, tmp_path, case):
    args, steps = CASES[case]
    seed = 77
    status, err = cli("--seed", seed, *args, "--save-pattern", tmp_path / "cli.jcp",
                      "--save-experiment", tmp_path / "cli.jc", "--screenshot", tmp_path / "cli.png", "--zoom", "2")
    assert status == 0, err
    kineta.Workbench(seed=seed)
    steps(wb, tmp_path)
    wb.save_pattern(tmp_path / "py.jcp")
    wb.save_experiment(tmp_path / "py.jc")
    wb.screenshot(tmp_path / "py.png", zoom=2)
    for f in ("jcp", "jc", "png"):
        assert read(tmp_path / f"py.{f}") == read(tmp_path / f"cli.{f}"), f
    # states() is the world the file holds (loaded without textures, which a load lays again).
    mine = wb.states()
    wb.restart()
    wb.load_pattern(tmp_path / "cli.jcp")
    np.testing.assert_array_equal(wb.states(), mine)


def test_population_log_and_movie_are_the_files_the_cli_writes(wb, tmp_path):
    status, err = cli("--seed", 5, "--rule", "n(3323)", "--log", tmp_path / "cli.jch", "--log-every", 10,
                      "--movie", tmp_path / "cli.avi", "-n", 35, "--dump-population", "--close-log",
                      "--movie-stop")
    assert status == 0, err
    wb.restart(seed=5)
    wb.load_rule("n(3323)")
    wb.open_log(tmp_path / "py.jch")
    wb.log_every(10)
    wb.start_movie(tmp_path / "py.avi")
    assert wb.log_open and wb.recording
    wb.run(35)
    wb.dump_population()
    wb.close_log()
    wb.stop_movie()
    assert not wb.log_open and not wb.recording
    assert read(tmp_path / "py.jch") == read(tmp_path / "cli.jch")
    assert read(tmp_path / "py.avi") == read(tmp_path / "cli.avi")
    assert len(read(tmp_path / "py.jch")) > 24 + 4 * 500  # header and several records


def test_a_table_built_in_numpy_is_a_rule_file_the_cli_reads_back(wb, tmp_path):
    rng = np.random.default_rng(3)
    tables = {"life": life_table(), "noise": rng.integers(0, 256, 65536, dtype=np.uint8),
              "runs": np.repeat(np.arange(256, dtype=np.uint8), 256)}
    for name, t in tables.items():
        wb.table[:] = t
        rule = tmp_path / f"{name}.jc"
        wb.save_rule(rule)
        status, err = cli("--rule", rule, "--save-rule", tmp_path / f"{name}-again.jc")
        assert status == 0, err
        assert read(tmp_path / f"{name}-again.jc") == read(rule), name
        # The world it makes in the cli is the world it makes here.
        status, err = cli("--seed", 9, "--rule", rule, "-n", 10, "--save-pattern", tmp_path / "cli.jcp")
        assert status == 0, err
        wb.restart(seed=9)
        wb.load_rule(rule)
        np.testing.assert_array_equal(wb.table, t)
        wb.run(10)
        wb.save_pattern(tmp_path / "py.jcp")
        assert read(tmp_path / "py.jcp") == read(tmp_path / "cli.jcp"), name


@pytest.mark.parametrize("name,form", [("w.bmp", None), ("w.BMP", None), ("w.jcp", None), ("w.jcp", "binz"),
                                       ("w.jcp", "bin"), ("w.txt", "ascii"), ("w.txt", "asciiz"), ("w.dat", "bmp")])
def test_each_pattern_form_is_the_file_the_cli_writes(wb, tmp_path, name, form):
    extra = ["--format", form] if form else []
    status, err = cli("--seed", 21, "--random-map", "--save-pattern", tmp_path / ("cli-" + name), *extra)
    assert status == 0, err
    wb.restart(seed=21)
    wb.random_map()
    wb.save_pattern(tmp_path / ("py-" + name), format=form)
    assert read(tmp_path / ("py-" + name)) == read(tmp_path / ("cli-" + name))


# Every form the batch tool saves, as the formats define them; Python offers the same ones.
FORMS = ["binz", "bin", "asciiz", "ascii", "bmp", "rle", "png", "cells", "mc", "life", "mcl"]


def test_python_offers_every_pattern_form_the_cli_saves(wb, tmp_path):
    with pytest.raises(ValueError) as e:
        wb.save_pattern(tmp_path / "x", format="gif")
    assert "(" + ", ".join(FORMS) + ")" in str(e.value)
    glider = tmp_path / "g.rle"
    glider.write_text("x = 3, y = 3\nbo$2bo$3o!\n")
    for form in FORMS:
        status, err = cli("--pattern", glider, "--save-pattern", tmp_path / ("cli." + form), "--format", form)
        assert status == 0, err
        wb.load_pattern(glider)
        wb.save_pattern(tmp_path / ("py." + form), format=form)
        assert read(tmp_path / ("py." + form)) == read(tmp_path / ("cli." + form)), form
    # The endings choose the same forms as in the batch tool, MCell's among them.
    wb.save_pattern(tmp_path / "by.mcl")
    assert read(tmp_path / "by.mcl") == read(tmp_path / "cli.mcl")
