"""Evaluators: own-code modules run in the sandbox (a lost one stops the run), and a native
library that a rule file names is loaded only with allow_native=True, as kineta-cli asks
for --allow-native-evaluators."""
import os
import shutil
import signal

import numpy as np
import pytest

import kineta
from conftest import cli

SPINQUAD = os.environ["SPINQUAD_PATH"]
OG8 = os.environ["OG8_MODULE_PATH"]


def test_an_own_code_module_computes_what_the_built_in_kernel_does(wb):
    wb.restart(seed=9)
    wb.load_rule("n(3323)")
    wb.run(30)
    builtin = wb.states()
    wb.restart(seed=9)
    wb.load_rule("n(3323)")
    wb.load_evaluator(OG8)
    wb.run(30)
    np.testing.assert_array_equal(wb.states(), builtin)


def test_a_rule_naming_a_native_library_needs_consent(wb, tmp_path):
    # spinquad as the world: four turns of its blocks bring the world back.
    start = wb.states()
    wb.load_evaluator(SPINQUAD)
    wb.world_type = "user"
    wb.run(4)
    np.testing.assert_array_equal(wb.states(), start)
    wb.save_rule(tmp_path / "spin.jc")
    shutil.copy(SPINQUAD, tmp_path / "spinquad.jco")

    wb.restart(seed=1)
    with pytest.raises(kineta.Error) as info:
        wb.load_rule(tmp_path / "spin.jc")
    assert "allow_native=True" in str(info.value)
    assert wb.world_type != "user"
    with pytest.raises(kineta.Error, match="no user evaluator"):
        wb.world_type = "user"
    # kineta-cli refuses the same file with the same question.
    status, err = cli("--rule", tmp_path / "spin.jc")
    assert status == 1
    question = str(info.value).split(" No: ")[0]
    assert question in err and "--allow-native-evaluators" in err

    # The consent holds for that one call only.
    wb.load_rule(tmp_path / "spin.jc", allow_native=True)
    wb.world_type = "user"
    assert wb.world_type == "user"
    wb.restart(seed=1)
    with pytest.raises(kineta.Error, match="allow_native"):
        wb.load_experiment(tmp_path / "spin.jc")


def children():
    kids = []
    for task in os.listdir(f"/proc/{os.getpid()}/task"):
        with open(f"/proc/{os.getpid()}/task/{task}/children") as f:
            kids += [int(x) for x in f.read().split()]
    return kids


def test_an_evaluator_lost_during_a_run_stops_it_with_the_message(wb):
    wb.load_rule("n(3323)")
    wb.load_evaluator(OG8)
    wb.run(1)  # the emulator's child process is running now
    kids = children()
    assert kids

    def kill(done):
        if done == 100:
            for pid in kids:
                os.kill(pid, signal.SIGKILL)

    with pytest.raises(kineta.Error, match="crashed the emulator") as info:
        wb.run(1000, progress=kill, every=50)
    assert not isinstance(info.value, OSError)
    assert 101 <= wb.generation <= 102  # stopped at the first generation that missed it
    # A fresh module gets a fresh child and runs again.
    wb.load_evaluator(OG8)
    wb.run(10)
