"""The package's face: every public method and property has a docstring of its own, and the
type hints name exactly what the package has."""
import ast
import inspect
import os

import numpy as np

import kineta


def public(cls):
    return {n for n in dir(cls) if not n.startswith("_")}


def own_doc(obj):
    doc = inspect.getdoc(obj) or ""
    # pybind11 puts the signature first; what follows it is the docstring proper.
    lines = [l for l in doc.splitlines() if l.strip() and "(self: kineta." not in l]
    return " ".join(lines)


def stub_names():
    path = os.path.join(os.path.dirname(kineta.__file__), "__init__.pyi")
    tree = ast.parse(open(path).read())
    top, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            names = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    names.add(item.target.id)
            classes[node.name] = {n for n in names if not n.startswith("_")}
            top.add(node.name)
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    return top, classes


def test_every_public_member_has_a_docstring():
    missing = [n for n in sorted(public(kineta.Workbench)) if len(own_doc(getattr(kineta.Workbench, n))) < 20]
    assert not missing
    for name in kineta.__all__:
        assert len(own_doc(getattr(kineta, name))) >= 20 or name in ("WIDTH", "HEIGHT"), name
    assert kineta.__doc__ and kineta.Workbench.__doc__.startswith("The workbench")


def test_the_type_hints_name_what_the_package_has():
    top, classes = stub_names()
    assert set(kineta.__all__) | {"__version__"} == top
    assert classes["Workbench"] == public(kineta.Workbench)
    one = kineta.Animation([np.zeros((1, 1, 3), np.uint8)])
    assert classes["Animation"] == public(one)
