"""The package's edges: assignments that overlap the table, the table view's change notice,
the palette copy, rule names and files, and argument errors that state what is allowed."""
import warnings

import numpy as np
import pytest

import kineta
from conftest import SOURCE, life_table


def test_assigning_a_view_of_the_table_itself_reads_it_whole_first(wb):
    rng = np.random.default_rng(2)
    start = rng.integers(0, 256, 65536, dtype=np.uint8)
    for view in (lambda t: t[::-1], lambda t: t, lambda t: np.roll(t, 1)):
        wb.table[:] = start
        expected = start.copy()
        expected[:] = view(expected)  # NumPy's own overlapping assignment
        wb.table = view(wb.table)
        np.testing.assert_array_equal(wb.table, expected)
    # Reversed by hand: entry i is the old entry 65535 - i.
    wb.table[:] = start
    wb.table = wb.table[::-1]
    assert [wb.table[i] for i in (0, 1, 40000, 65535)] == [start[65535], start[65534], start[25535], start[0]]


def test_a_table_written_through_the_view_is_announced_to_the_engine(wb):
    # A table that reads plane 3 of the cell (it keeps it) cannot run bit-parallel in a
    # world where one cell has plane 3 and the others not; after a few such generations the
    # engine tries the bit routes again only every 64th generation, unless told the table
    # changed. Writing Life through the view (plane 3 no longer read) is such a change: the
    # very next generation runs bit-parallel again.
    wb.table_path = False
    life = life_table()
    own = np.arange(65536) >> 8
    keeps_plane_3 = life | (own & 0x04).astype(np.uint8)
    a = np.zeros((200, 320), np.uint8)
    a[50:53, 50] = 1           # a blinker
    a[150, 250] = 1 << 3       # a lone cell with plane 3 only
    wb.set_states(a)
    wb.table[:] = keeps_plane_3
    wb.run(10)
    assert wb.route == "table"
    assert wb.states()[150, 250] == 1 << 3
    wb.table[:] = life         # pages of a plane-3 cell only: the others stay as they were
    wb.run(1)
    assert wb.route == "counts"
    # And the same bytes as the table route gives.
    got = wb.states()
    wb.table_path = True
    wb.set_states(a)
    wb.table[:] = keeps_plane_3
    wb.run(10)
    wb.table[:] = life
    wb.run(1)
    assert wb.route == "table"
    np.testing.assert_array_equal(wb.states(), got)
    wb.table_path = False


def test_the_palette_is_a_copy_that_refuses_writes(wb):
    p = wb.palette
    assert not p.flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        p[1] = (255, 0, 0)
    mine = p.copy()
    mine[1] = (255, 0, 0)
    wb.palette = mine
    assert tuple(wb.palette[1]) == (255, 0, 0)
    assert tuple(wb.image()[wb.states() == 1][0]) == (255, 0, 0)


def test_a_bad_rule_string_says_what_is_wrong_with_it(wb):
    name = wb.rule_name
    for text, why in [("B3/S99x", "S9 is not a neighbour count"), ("B3/S9", "S9 is not a neighbour count"),
                      ("B9/S23", "B9 is not a neighbour count")]:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            with pytest.raises(kineta.Error) as e:
                wb.load_rule(text)
        assert not isinstance(e.value, kineta.FileError)
        assert str(e.value) == 'Cannot build the rule "%s": %s.' % (text, why)
        assert not seen
    assert wb.rule_name == name


def test_a_missing_rule_file_names_itself_once(wb, tmp_path):
    missing = tmp_path / "none.jc"
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(kineta.FileError) as e:
            wb.load_rule(missing)
    assert not seen
    assert e.value.filename == str(missing)
    assert str(e.value).splitlines() == ["Cannot open rule definition file.", "%s: No such file or directory" % missing]


@pytest.mark.parametrize("call,text", [
    (lambda w: w.seed(-1), r"seed -1 is out of range \(0 to 4294967295\)"),
    (lambda w: w.seed(2 ** 32), r"seed 4294967296 is out of range \(0 to 4294967295\)"),
    (lambda w: w.seed(2 ** 40), r"seed 1099511627776 is out of range \(0 to 4294967295\)"),
    (lambda w: w.restart(seed=-5), r"\(0 to 4294967295\)"),
    (lambda w: kineta.Workbench(seed=2 ** 32), r"\(0 to 4294967295\)"),
    (lambda w: w.random_planes(0, 150), r"percent 150 is out of range \(0 to 100\)"),
    (lambda w: w.random_planes(0, 101), r"percent 101 is out of range \(0 to 100\)"),
    (lambda w: w.random_planes(0, -1), r"percent -1 is out of range \(0 to 100\)"),
])
def test_numbers_out_of_range_are_refused_with_the_range(wb, call, text):
    before = wb.states()
    with pytest.raises(ValueError, match=text):
        call(wb)
    np.testing.assert_array_equal(wb.states(), before)


def test_the_largest_and_smallest_numbers_allowed_are_taken(wb):
    for seed in (0, 2 ** 32 - 1):
        wb.seed(seed)
    with pytest.raises(TypeError, match="integer"):
        wb.seed(1.5)
    # As the Bit Plane Editor fills them: 100 % as 1 % cleared, 0 % as the sparsest fill.
    wb.random_planes(0, 100)
    assert wb.plane(0).mean() > 0.95
    wb.random_planes(0, 0)
    assert wb.plane(0).mean() < 0.05


def test_rule_name_is_the_dashboards_and_rule_file_the_path(wb, tmp_path):
    wb.load_experiment(f"{SOURCE}/library/life.jc")
    assert (wb.rule_name, wb.rule_file) == ("life", f"{SOURCE}/library/life.jc")
    wb.load_rule("n(3323)")
    assert (wb.rule_name, wb.rule_file) == ("NLUKY-0-3-3-2-3", None)
    wb.save_rule(tmp_path / "mine.rule.jc")
    assert (wb.rule_name, wb.rule_file) == ("mine.rule", str(tmp_path / "mine.rule.jc"))
    wb.load_rule("B36/S23")
    assert (wb.rule_name, wb.rule_file) == ("B36/S23", None)
    wb.restart()
    assert (wb.rule_name, wb.rule_file) == ("Identity", None)
