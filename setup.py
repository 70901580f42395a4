"""Builds gridmere._gridmere, the C++ extension of the Python module.

pip runs this through pyproject.toml; it needs no CMake. The extension
compiles the core's sources once more: every module of src/core's folders,
of src/fit (the statistics of gridmere-fit) and of src/batch (a batch's
rows) but the program's driver, with the flags the fit's last digits
depend on.
"""

import glob
import os

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

# The drivers hold main(); everything else in the folders is the core.
DRIVERS = {"src/fit/gridmere_fit.cpp"}


def core_sources():
    sources = []
    for folder in ("src/core/util", "src/core/levels", "src/core/grid",
                   "src/core/volume", "src/core/surface", "src/core/png",
                   "src/core/mass", "src/core/read", "src/core/foreground",
                   "src/core/tiles", "src/core/objects",
                   "src/fit", "src/batch"):
        sources += sorted(glob.glob(os.path.join(folder, "*.cpp")))
    return [s for s in sources if s not in DRIVERS]


# Two compilations at a time unless GRIDMERE_BUILD_JOBS says otherwise.
ParallelCompile("GRIDMERE_BUILD_JOBS", default=2).install()

extension = Pybind11Extension(
    "gridmere._gridmere",
    sources=["python/src/module.cpp", "python/src/pictures.cpp",
             "python/src/surfaces.cpp", "python/src/tables.cpp"] +
            core_sources(),
    include_dirs=["src/core", "src/fit", "src/batch"],
    # libpng, and ISA-L for the fast decoder's inflate (libisal-dev);
    # libtiff and libjpeg-turbo's TurboJPEG for the readers of TIFF and
    # JPEG pictures (libtiff-dev, libturbojpeg0-dev).
    libraries=["png", "isal", "tiff", "turbojpeg"],
    cxx_std=20,
    # Plain IEEE double arithmetic, each operation rounded on its own, as
    # the programs are built: the printed digits of the dimension depend on
    # it. -O3 as in the programs' Release build.
    extra_compile_args=["-ffp-contract=off", "-O3", "-g0"],
)

setup(
    ext_modules=[extension],
    # Out of the way of CMake's build folder.
    options={"build": {"build_base": "build-python"}},
)
