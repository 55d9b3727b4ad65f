"""Every Python example of docs/python.md runs, in order, in an empty folder, and the
printed results it shows in its comments are the ones it prints."""
import contextlib
import io
import os
import re

import kineta
from conftest import SOURCE

DOC = os.path.join(SOURCE, "docs", "python.md")


def examples():
    with open(DOC, encoding="utf-8") as f:
        return re.findall(r"```python\n(.*?)```", f.read(), re.S)


def promised_output(code):
    """Comments after print(...) lines: what the line should print."""
    out = []
    for line in code.splitlines():
        m = re.match(r"\s*print\(.*\)\s+# (.*)$", line)
        if m:
            out.append(m.group(1).split(":")[0].strip())
    return out


def test_the_tour_runs_and_prints_what_it_says(tmp_path, monkeypatch):
    blocks = examples()
    assert len(blocks) >= 6
    monkeypatch.chdir(tmp_path)
    # From the build tree as it is: the package finds the starter library by itself.
    assert "KINETA_LIBRARY" not in os.environ, "run the tests without KINETA_LIBRARY set"
    assert os.path.isfile(os.path.join(kineta.LIBRARY, "life.jc"))
    # The tour starts as a fresh process does, whatever ran before it here.
    kineta.Workbench().restart()
    namespace = {}
    for code in blocks:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(code, DOC, "exec"), namespace)
        lines = printed.getvalue().splitlines()
        promised = promised_output(code)
        assert len(lines) == len(promised), code
        for got, want in zip(lines, promised):
            assert got.startswith(want), (got, want)
    for f in ("guns.png", "population.png", "highlife.jc", "replicator.png", "census-best.png", "soup-2048.png"):
        assert (tmp_path / f).stat().st_size > 0


def test_the_guide_and_readme_examples_of_the_package_run(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    guide = os.path.join(SOURCE, "docs", "guide.md")
    with open(guide, encoding="utf-8") as f:
        blocks = re.findall(r"```python\n(.*?)```", f.read(), re.S)
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        blocks += re.findall(r"/usr/bin/python3 -c '\n(.*?)'\n", f.read(), re.S)
    # The examples of this package (the guide has Python for other things too).
    blocks = [b for b in blocks if "import kineta" in b]
    assert len(blocks) == 2
    for code in blocks:
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(code, guide, "exec"), {})
