"""The package as Python users install it: pip builds it from the source tree (reusing the
build tree that `make test` made, QUORLIN_BUILD_DIR), installs it into a folder of its own,
and it imports from there alone; `pip wheel` gives one wheel for every CPython of the
stable ABI."""
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
REQUEST = '{"fn":"charpoly","n":11,"q":2}'


@pytest.fixture(scope="module")
def pip_env():
    build = os.environ.get("QN_BUILD_DIR")
    if not build:
        pytest.fail("QN_BUILD_DIR must name the CMake build tree")
    env = dict(os.environ, QUORLIN_BUILD_DIR=build, PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    return env


def pip(env, *args):
    run = subprocess.run([sys.executable, "-m", "pip", *args, "--no-build-isolation", "--no-deps", "--no-index", str(ROOT)],
                         env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr


def test_pip_install_into_a_folder_imports_from_there(pip_env, native, tmp_path):
    target = tmp_path / "site"
    pip(pip_env, "install", "--target", str(target))
    assert sorted(p.name for p in (target / "quorlin").iterdir() if p.suffix in (".py", ".so")) == [
        "__init__.py", "_native.abi3.so"]
    probe = ("import sys; from quorlin import _native; "
             f"print(_native.__file__); sys.stdout.write(_native.call({REQUEST!r}))")
    run = subprocess.run([sys.executable, "-c", probe], env=dict(pip_env, PYTHONPATH=str(target)),
                         capture_output=True, text=True, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    where, reply = run.stdout.split("\n", 1)
    assert Path(where).is_relative_to(target)
    assert reply == native.call(REQUEST)


def test_pip_wheel_is_one_abi3_wheel(pip_env, tmp_path):
    pip(pip_env, "wheel", "-w", str(tmp_path))
    wheels = list(tmp_path.glob("*.whl"))
    assert len(wheels) == 1
    name, version, python, abi, platform = wheels[0].stem.split("-")
    assert (name, python, abi) == ("quorlin", "cp39", "abi3")
    with zipfile.ZipFile(wheels[0]) as whl:
        files = whl.namelist()
        assert {"quorlin/__init__.py", "quorlin/_native.abi3.so"} <= set(files)
        tags = [l for l in whl.read(f"quorlin-{version}.dist-info/WHEEL").decode().splitlines() if l.startswith("Tag:")]
    assert tags == [f"Tag: cp39-abi3-{platform}"]
