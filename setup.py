"""The package `quorlin` and its extension `_native.abi3.so`, built by the project's CMake
build: the engine is linked into the extension statically, GMP and oneTBB are the system's
shared libraries, so nothing installed points into the build tree.

QUORLIN_BUILD_DIR names a configured build tree to reuse (the tests install from the tree
`make test` has built); without it the extension is configured and built in build/pip,
without the tests and benchmarks. QUORLIN_JOBS sets the build's parallelism.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
# Where setuptools keeps its own build products, apart from the CMake trees in build/.
SETUPTOOLS_DIR = ROOT / "build" / "setuptools"
# The oldest CPython whose stable ABI the extension targets (Py_LIMITED_API in py/CMakeLists.txt).
LIMITED_API = "cp39"


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        tree = os.environ.get("QUORLIN_BUILD_DIR")
        tree = Path(tree).resolve() if tree else ROOT / "build" / "pip"
        if not (tree / "CMakeCache.txt").exists():
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            subprocess.run(["cmake", "-S", str(ROOT), "-B", str(tree), *generator,
                            "-DCMAKE_BUILD_TYPE=Release", "-DQN_TESTS=OFF", "-DQN_BENCH=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("QUORLIN_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(tree), "--target", "qn_python", "-j", jobs], check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(tree / "python" / "quorlin" / "_native.abi3.so", target)


SETUPTOOLS_DIR.mkdir(parents=True, exist_ok=True)
setup(
    packages=["quorlin"],
    package_dir={"quorlin": "py/quorlin"},
    ext_modules=[Extension("quorlin._native", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "bdist_wheel": {"py_limited_api": LIMITED_API},
        "build": {"build_base": str(SETUPTOOLS_DIR)},
        "egg_info": {"egg_base": str(SETUPTOOLS_DIR)},
    },
    zip_safe=False,
)
