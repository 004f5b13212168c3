"""Shared pieces of the package tests: where the packages and the project are, a loopback
HTTP server (the Wine tests' own), and running a program with the project's tree out of
reach."""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "wine"))

import winetest  # noqa: E402  (the loopback server and the Wine helpers)

DIST = os.environ.get("PACKAGE_TEST_DIST", os.path.join(SOURCE_DIR, "dist"))


def find_package(suffix):
    names = sorted(n for n in os.listdir(DIST) if n.startswith("inetsource") and n.endswith(suffix))
    if not names:
        raise SystemExit("no %s package in %s (scripts/package builds them)" % (suffix, DIST))
    return os.path.join(DIST, names[-1])


def find_debs():
    """The .debs of the newest version in DIST, by package name."""
    debs = {}
    for name in sorted(os.listdir(DIST)):
        if name.startswith("inetsource") and name.endswith(".deb"):
            debs[name.split("_")[0]] = os.path.join(DIST, name)  # the last sorted is the newest
    if "inetsource" not in debs:
        raise SystemExit("no inetsource .deb in %s (scripts/package builds them)" % DIST)
    return debs


def can_hide_tree():
    """Whether a mount namespace can lay an empty folder over the project (root only)."""
    if shutil.which("unshare") is None:
        return False
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


def hidden_tree(argv):
    """argv run in a mount namespace of its own where the project's folder (sources and
    every build tree in it) is an empty tmpfs: whatever reaches back into it fails."""
    script = 'mount -t tmpfs -o size=1m none "$0" && exec "$@"'
    return ["unshare", "-m", "sh", "-c", script, SOURCE_DIR] + list(argv)
