"""The wheel of the Python module trn: the module, and libtrn built by CMake
from this source tree and carried beside it, so that the wheel installs a
working trn with no other file. TRN_WHEEL_LIBRARY names a libtrn.so.1
built already, to take instead of building one; TRN_SOURCE_DIR the source
tree, where this folder is built from a copy."""

import os
import re
import shutil
import subprocess
import tempfile

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
# The source tree this folder belongs to, where libtrn is built from.
SOURCE = os.environ.get("TRN_SOURCE_DIR") or os.path.dirname(HERE)
LIBRARY = "libtrn.so.1"


def libtrn_version():
    with open(os.path.join(SOURCE, "libtrn", "CMakeLists.txt"), encoding="utf-8") as listing:
        return re.search(r"set\(TRN_VERSION ([0-9.]+)\)", listing.read()).group(1)


def built_library(work):
    given = os.environ.get("TRN_WHEEL_LIBRARY")
    if given:
        return given
    build = os.path.join(work, "build")
    subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTRN_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "trn_shared", "--parallel"], check=True,
                   stdout=subprocess.DEVNULL)
    for folder, _, files in os.walk(build):
        if LIBRARY in files:
            return os.path.join(folder, LIBRARY)
    raise RuntimeError("the build made no " + LIBRARY)


class build_with_library(build_py):
    """The module's files, then libtrn beside them (the file itself, not a link)."""

    def run(self):
        super().run()
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(self.build_lib, "trn", LIBRARY)
            shutil.copyfile(os.path.realpath(built_library(work)), target)
            os.chmod(target, 0o755)


class binary_distribution(Distribution):
    """A wheel for one platform: it carries a shared library."""

    def has_ext_modules(self):
        return True


setup(version=libtrn_version(), cmdclass={"build_py": build_with_library}, distclass=binary_distribution)
