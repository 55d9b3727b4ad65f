"""Failures raise kineta.Error with the program's own message, the one kineta-cli prints;
a file's failure is a FileError (an OSError naming the file) and changes nothing it should not."""
import warnings

import numpy as np
import pytest

import kineta
from conftest import SOURCE, cli_messages


def write(path, data):
    path.write_bytes(data)
    return path


def life_head(d):
    with open(f"{SOURCE}/library/life.jc", "rb") as f:
        return write(d / "cut.jc", f.read()[:40])


# Each case: a file made in the folder, the Python call on it and the kineta-cli option.
LOAD_FAILURES = {
    "rule missing": (lambda d: d / "none.jc", "load_rule", "--rule"),
    "rule cut short": (life_head, "load_rule", "--rule"),
    "rule not a rule": (lambda d: write(d / "text.jc", b"hello\n"), "load_rule", "--rule"),
    "pattern missing": (lambda d: d / "none.jcp", "load_pattern", "--pattern"),
    "pattern with a bad run code": (lambda d: write(d / "bad.jcp", b"\x3a\x00\x05\x02\x01"), "load_pattern",
                                    "--pattern"),
    "palette missing": (lambda d: d / "none.jcc", "load_palette", "--palette"),
    "palette out of range": (lambda d: write(d / "bad.jcc", b"2\n99 0 0\n"), "load_palette", "--palette"),
    "evaluator missing": (lambda d: d / "none.jco", "load_evaluator", "--evaluator"),
    "evaluator not a library": (lambda d: write(d / "prog.jco", open("/bin/true", "rb").read()), "load_evaluator",
                                "--evaluator"),
    "log in no folder": (lambda d: d / "no" / "log.jch", "open_log", "--log"),
    "movie in no folder": (lambda d: d / "no" / "m.avi", "start_movie", "--movie"),
}


@pytest.mark.parametrize("case", LOAD_FAILURES)
def test_a_failing_file_raises_the_message_kineta_cli_prints(wb, tmp_path, case):
    make, method, option = LOAD_FAILURES[case]
    path = make(tmp_path)
    expected = cli_messages(option, path)
    assert expected, "kineta-cli reported nothing for " + case
    before = wb.states()
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(kineta.FileError) as info:
            getattr(wb, method)(path)
    e = info.value
    assert isinstance(e, kineta.Error) and isinstance(e, OSError)
    assert e.filename == str(path)
    # kineta-cli's lines, the messages and why the file could not be read, are the error's
    # text, the message first; none of them is also warned about.
    diagnostics = [str(w.message) for w in seen if issubclass(w.category, kineta.Diagnostic)]
    messages = str(e).split("\n")
    assert diagnostics == []
    assert sorted(messages) == sorted(expected)
    assert messages[0] == expected[0]
    np.testing.assert_array_equal(wb.states(), before)


def test_saves_that_cannot_be_written_raise_file_errors(wb, tmp_path):
    where = tmp_path / "no" / "such"
    for call in (lambda: wb.save_rule(where / "r.jc"), lambda: wb.save_experiment(where / "e.jc"),
                 lambda: wb.save_pattern(where / "p.jcp"), lambda: wb.save_pattern(where / "p.bmp"),
                 lambda: wb.save_palette(where / "c.jcc"), lambda: wb.screenshot(where / "s.png")):
        with pytest.raises(kineta.FileError) as info:
            call()
        assert info.value.filename.startswith(str(where))
        assert str(info.value)
    assert not list(tmp_path.iterdir())


def test_a_pattern_the_reader_rejects_warns_its_diagnostics_and_leaves_the_world(wb, tmp_path):
    bad = write(tmp_path / "bad.jcp", b"not a pattern at all")
    before = wb.states()
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        with pytest.raises(kineta.FileError) as info:
            wb.load_pattern(bad)
    assert info.value.filename == str(bad)
    diagnostics = [str(w.message) for w in seen if issubclass(w.category, kineta.Diagnostic)]
    assert diagnostics and all(not d.endswith("\n") for d in diagnostics)
    # The lines kineta-cli writes for the same file.
    status_lines = cli_messages("--pattern", bad)
    assert diagnostics == [l for l in status_lines if l]
    np.testing.assert_array_equal(wb.states(), before)


def test_commands_refused_in_this_state_raise_errors_not_about_files(wb):
    cases = [
        (lambda: setattr(wb, "world_type", "user"), "no user evaluator is loaded"),
        (lambda: wb.load_rule("n(abc)"), "'n(abc)' is not an algorithmic rule that can be built"),
        (lambda: wb.log_every(5), "log_every: no population log is open"),
        (lambda: wb.dump_population(), "dump_population: no population log is open"),
        (lambda: wb.texture(init=1, h=1), "may not share planes"),
    ]
    for call, text in cases:
        with pytest.raises(kineta.Error) as info:
            call()
        assert not isinstance(info.value, OSError)
        assert text in str(info.value)
    wb.world_type = "sum8"
    wb.wrap = True  # already so: nothing to refuse
    with pytest.raises(kineta.Error, match="neighbour-sum worlds always wrap"):
        wb.wrap = False
    assert wb.wrap and wb.world_type == "sum8"


BAD_ARGUMENTS = [
    (lambda w: w.scroll("sideways", 1), ValueError, "unknown direction"),
    (lambda w: w.scroll("up", 201), ValueError, "out of range"),
    (lambda w: w.scroll("left", 0), ValueError, "out of range"),
    (lambda w: setattr(w, "world_type", "3d"), ValueError, "unknown world type"),
    (lambda w: w.plane_op("nand", 0, 1), ValueError, "unknown plane operation"),
    (lambda w: w.plane_op("and", 0, 8), ValueError, "out of range"),
    (lambda w: w.clear_planes([]), ValueError, "no planes"),
    (lambda w: w.set_planes("3-1"), ValueError, "backwards"),
    (lambda w: w.invert_planes([9]), ValueError, "out of range"),
    (lambda w: w.random_planes(1, -1), ValueError, "out of range"),
    (lambda w: w.random_planes(1, 2.5), TypeError, ""),
    (lambda w: w.texture(h=[1, 3]), ValueError, "adjacent"),
    (lambda w: w.buffer_store(0), ValueError, "both"),
    (lambda w: w.save_pattern("x.jcp", format="gif"), ValueError, "unknown pattern format"),
    (lambda w: w.load_pattern("a\0b"), ValueError, "null"),
    (lambda w: w.load_rule(""), ValueError, "needed"),
    (lambda w: w.image(zoom=3), ValueError, "zoom"),
    (lambda w: w.run(-1), ValueError, "negative"),
    (lambda w: w.log_every(40000), ValueError, "out of range"),
]


@pytest.mark.parametrize("call,kind,text", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_before_anything_changes(wb, call, kind, text):
    before = wb.states()
    with pytest.raises(kind, match=text):
        call(wb)
    np.testing.assert_array_equal(wb.states(), before)
