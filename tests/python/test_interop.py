"""Other programs' patterns and rule strings, through the package as through kineta-cli."""
import numpy as np
import pytest

import kineta
from conftest import cli, cli_messages


def read(path):
    with open(path, "rb") as f:
        return f.read()


# Life for a few generations: two states, which every form can hold.
LIFE = ["--seed", 31, "--rule", "B3/S23", "-n", 12]


def life(wb):
    wb.restart(seed=31)
    wb.load_rule("B3/S23")
    wb.run(12)


@pytest.mark.parametrize("name,form", [("w.rle", None), ("w.png", None), ("w.cells", None), ("w.mc", None),
                                       ("w.lif", None), ("w.LIFE", None), ("w.txt", "rle"), ("w.dat", "cells")])
def test_other_programs_forms_are_the_files_the_cli_writes_and_read_back(wb, tmp_path, name, form):
    extra = ["--format", form] if form else []
    status, err = cli(*LIFE, "--save-pattern", tmp_path / ("cli-" + name), *extra)
    assert status == 0, err
    life(wb)
    world = wb.states()
    assert world.any() and world.max() == 1
    wb.save_pattern(tmp_path / ("py-" + name), format=form)
    assert read(tmp_path / ("py-" + name)) == read(tmp_path / ("cli-" + name))
    # Read back into an empty world, the file gives the same cells.
    wb.restart()
    wb.set_states(np.zeros((200, 320), np.uint8))
    wb.load_pattern(tmp_path / ("py-" + name))
    np.testing.assert_array_equal(wb.states(), world)


def test_a_pattern_that_names_its_rule_brings_the_rule(wb, tmp_path):
    status, err = cli("--seed", 4, "--rule", "B36/S23", "-n", 5, "--save-pattern", tmp_path / "h.rle",
                      "--rule", "n(3323)", "--pattern", tmp_path / "h.rle", "-n", 40,
                      "--save-pattern", tmp_path / "cli.jcp")
    assert status == 0, err
    wb.load_pattern(tmp_path / "h.rle")
    assert wb.rule_name.startswith("B36/S23")
    wb.run(40)
    wb.save_pattern(tmp_path / "py.jcp")
    assert read(tmp_path / "py.jcp") == read(tmp_path / "cli.jcp")


@pytest.mark.parametrize("rule", ["B3/S23", "B36/S23", "23/3/8", "B2-a/S12"])
def test_rule_strings_build_the_rules_the_cli_builds(wb, tmp_path, rule):
    status, err = cli("--seed", 8, "--rule", rule, "-n", 30, "--save-rule", tmp_path / "cli.jc",
                      "--save-pattern", tmp_path / "cli.jcp")
    assert status == 0, err
    wb.restart(seed=8)
    wb.load_rule(rule)
    wb.run(30)
    wb.save_rule(tmp_path / "py.jc")
    wb.save_pattern(tmp_path / "py.jcp")
    assert read(tmp_path / "py.jc") == read(tmp_path / "cli.jc")
    assert read(tmp_path / "py.jcp") == read(tmp_path / "cli.jcp")


def test_a_rule_string_that_cannot_be_built_is_an_error_not_about_a_file(wb):
    expected = cli_messages("--rule", "B9/S23")
    table = wb.table.copy()
    with pytest.raises(kineta.Error) as info:
        wb.load_rule("B9/S23")
    assert not isinstance(info.value, OSError)
    assert str(info.value).split("\n") == expected
    np.testing.assert_array_equal(wb.table, table)


def test_a_form_that_cannot_hold_the_world_raises_and_writes_nothing(wb, tmp_path):
    wb.set_states(np.full((200, 320), 5, np.uint8))  # state 5: not a two-state world
    expected = cli_messages("--seed", 1, "--planes", "set", "0,2", "--save-pattern", tmp_path / "cli.cells")
    with pytest.raises(kineta.FileError) as info:
        wb.save_pattern(tmp_path / "py.cells")
    assert str(info.value).split("\n") == [m.replace("cli.cells", "py.cells") for m in expected]
    assert not (tmp_path / "py.cells").exists()
