"""The .debs from scripts/package (inetsource, inetsource-dev, inetsource-demo): their
control fields, maintainer scripts and contents, hardened binaries with run paths
relative to $ORIGIN, no path of the build machine in any file, lintian at --pedantic,
and a working inetsrc register / get / filters / unregister / demo from the packages
unpacked with dpkg-deb -x into a temporary folder, run with the project's folder out of
reach. deb_chroot_test.py installs them for real, in a fresh Debian root."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import package_util as pu

wt = pu.winetest

EXPECTED_FILES = {
    "inetsource": [
        "usr/bin/inetsrc",
        "usr/lib/inetsource/libinetsource.so",
        "usr/lib/inetsource/libplatform.so",
        "usr/share/man/man1/inetsrc.1.gz",
        "usr/share/bash-completion/completions/inetsrc",
        "usr/share/doc/inetsource/copyright",
        "usr/share/doc/inetsource/changelog.Debian.gz",
    ],
    "inetsource-dev": [
        "usr/include/inetsource/inetsource.h",
        "usr/include/inetsource/inetsource.idl",
        "usr/include/inetsource/platform/types.h",
        "usr/include/inetsource/platform/dshow.h",
        "usr/lib/cmake/inetsource/inetsource-config.cmake",
        "usr/lib/cmake/inetsource/inetsource-config-version.cmake",
        "usr/lib/cmake/inetsource/inetsource-targets.cmake",
        "usr/lib/x86_64-linux-gnu/pkgconfig/inetsource.pc",
        "usr/share/doc/inetsource-dev/copyright",
        "usr/share/doc/inetsource-dev/interfaces.md",
        "usr/share/doc/inetsource-dev/examples/example_host.cpp",
    ],
    "inetsource-demo": [
        "usr/lib/inetsource/demo/libinetsrc_demo.so",
        "usr/share/doc/inetsource-demo/copyright",
    ],
}
# What lintian --pedantic may still say, and why: none of them is a fault of the packages.
LINTIAN_ACCEPTED = {
    # Not an upload to Debian: there is no bug asking for the package to close.
    "initial-upload-closes-no-bugs",
    # The demo's module calls no function that _FORTIFY_SOURCE has a checked form of.
    "hardening-no-fortify-functions",
    # The platform runtime ends the host process on a second Ctrl-C (EndProcessNow).
    "exit-in-shared-library",
}
# A Linux host of the filter, from the installed SDK header alone.
SDK_HOST = r"""
#include <inetsource/inetsource.h>
#include <cstdio>
int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  IInternetSourceInfo* info = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetSourceInfo,
                                reinterpret_cast<void**>(&info));
  if (FAILED(hr)) { std::printf("create 0x%08X\n", static_cast<unsigned>(hr)); return 1; }
  ULONG total = 1;
  LPWSTR type = nullptr;
  info->GetTotalLength(&total);
  hr = info->GetContentType(&type);
  std::printf("total %u, content type 0x%08X\n", static_cast<unsigned>(total), static_cast<unsigned>(hr));
  info->Release();
  CoUninitialize();
  return 0;
}
"""
# Debian packages the binaries of inetsource link against, as dpkg-shlibdeps names them;
# the demo's libraries are the demo package's alone. The C++ runtime is inside each binary.
EXPECTED_DEPENDS = ["libc6", "libcurl4", "libgcc-s1", "libsqlite3-0"]
LINKED_IN = ["libstdc++6"]
DEMO_DEPENDS = ["libmicrohttpd12", "libvorbisfile3"]


def run(argv, env=None, timeout=120):
    # From a neutral folder: the project's folder may be hidden under the program.
    return subprocess.run(argv, capture_output=True, env=env, timeout=timeout, cwd=tempfile.gettempdir())


def elf_files(root):
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


class DebPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = pu.find_debs()
        cls.tmp = tempfile.TemporaryDirectory(prefix="deb-test.")
        cls.root = os.path.join(cls.tmp.name, "root")
        for path in cls.debs.values():
            subprocess.run(["dpkg-deb", "-x", path, cls.root], check=True)
        cls.body = wt.random_bytes(300000, seed=11)
        with open(os.path.join(pu.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
            cls.ogg = f.read()
        cls.server = wt.LoopbackServer({"/data.bin": wt.file_route(cls.body),
                                        "/sample.ogg": wt.file_route(cls.ogg, "audio/ogg")})
        cls.isolated = pu.can_hide_tree()
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()
        wt.print_table("The .debs (%s, project folder %s)" % (", ".join(sorted(cls.debs)),
                                                             "hidden" if cls.isolated else "NOT hidden: no mount namespace"),
                       ["inetsrc from", "command", "exit", "result"], cls.rows)

    def field(self, package, name):
        return run(["dpkg-deb", "-f", self.debs[package], name]).stdout.decode().strip()

    def depends(self, package):
        return [d.split()[0] for d in self.field(package, "Depends").split(", ") if d]

    def test_control_fields(self):
        self.assertEqual(sorted(self.debs), ["inetsource", "inetsource-demo", "inetsource-dev"])
        version = self.field("inetsource", "Version")
        self.assertRegex(version, r"^\d+\.\d+\.\d+-1$")
        for package in self.debs:
            with self.subTest(package):
                self.assertEqual(self.field(package, "Package"), package)
                self.assertEqual(self.field(package, "Architecture"), "amd64")
                self.assertEqual(self.field(package, "Version"), version)
        for package in EXPECTED_DEPENDS:
            self.assertIn(package, self.depends("inetsource"))
        for package in LINKED_IN:
            self.assertNotIn(package, self.depends("inetsource"))
        for package in DEMO_DEPENDS:
            self.assertNotIn(package, self.depends("inetsource"))
            self.assertIn(package, self.depends("inetsource-demo"))
        self.assertEqual(self.field("inetsource", "Recommends"), "inetsource-demo (= %s)" % version)
        for package in ("inetsource-dev", "inetsource-demo"):
            self.assertIn("inetsource (= %s)" % version, self.field(package, "Depends"))

    def test_maintainer_scripts_register_machine_wide_and_run_no_ldconfig(self):
        for package, path in self.debs.items():
            with self.subTest(package):
                scripts = os.path.join(self.tmp.name, "control-" + package)
                subprocess.run(["dpkg-deb", "-e", path, scripts], check=True)
                names = sorted(n for n in os.listdir(scripts) if n in ("preinst", "postinst", "prerm", "postrm"))
                self.assertEqual(names, ["postinst", "postrm", "prerm"] if package == "inetsource" else [])
                for name in names:
                    with open(os.path.join(scripts, name)) as f:
                        self.assertNotIn("ldconfig", f.read(), name)
        with open(os.path.join(self.tmp.name, "control-inetsource", "postinst")) as f:
            self.assertIn("inetsrc register /usr/lib/inetsource/libinetsource.so", f.read())

    def test_contents(self):
        for package, paths in EXPECTED_FILES.items():
            listed = run(["dpkg-deb", "-c", self.debs[package]]).stdout.decode()
            for path in paths:
                with self.subTest(package=package, path=path):
                    self.assertIn("./" + path + "\n", listed)
                    self.assertTrue(os.path.isfile(os.path.join(self.root, path)))
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin/inetsrc"), os.X_OK))

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed (scripts/install-deps installs it)")
    def test_lintian_has_nothing_beyond_what_is_explained(self):
        result = run(["lintian", "--pedantic", "-I", "-E", "--tag-display-limit", "0"] + sorted(self.debs.values()),
                     timeout=600)
        tags = re.findall(r"^[EWIXP]: \S+: (\S+)", result.stdout.decode(), re.M)
        self.rows.append(["lintian --pedantic", "-", result.returncode, " ".join(sorted(set(tags)))[:70]])
        self.assertEqual(sorted(set(tags) - LINTIAN_ACCEPTED), [], result.stdout.decode())

    def test_binaries_are_stripped_and_find_each_other_relatively(self):
        for path in elf_files(self.root):
            with self.subTest(os.path.relpath(path, self.root)):
                dynamic = run(["readelf", "-d", path]).stdout.decode()
                self.assertNotIn("(RPATH)", dynamic)
                for runpath in re.findall(r"\(RUNPATH\).*\[(.*)\]", dynamic):
                    for entry in runpath.split(":"):
                        self.assertTrue(entry.startswith("$ORIGIN"), runpath)
                sections = run(["readelf", "-S", "-W", path]).stdout.decode()
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)
                # Debian's hardening: position independent, read-only relocations bound at once,
                # the stack protector.
                self.assertIn("DYN", run(["readelf", "-h", path]).stdout.decode())
                self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", path]).stdout.decode())
                self.assertRegex(dynamic, r"\(BIND_NOW\)|\(FLAGS_1\).*NOW")
                self.assertIn("__stack_chk_fail", run(["readelf", "--dyn-syms", "-W", path]).stdout.decode())

    def test_no_file_names_the_build_machine(self):
        needle = pu.SOURCE_DIR.encode()
        for folder, _, names in os.walk(self.root):
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(needle, f.read(), os.path.join(folder, name))

    def check_host(self, inetsrc, label):
        """register, get (two files), filters, unregister through inetsrc, with a registry of its own;
        then the demo, with its own."""
        env = dict(os.environ, INETSOURCE_REGISTRY=os.path.join(self.tmp.name, label + ".db"))
        wrap = pu.hidden_tree if self.isolated else (lambda argv: argv)

        def step(*args):
            result = run(wrap([inetsrc] + list(args)), env=env)
            self.rows.append([label, " ".join(args[:1]), result.returncode, result.stderr.decode().strip()[-70:]])
            self.assertEqual(result.returncode, 0, result.stderr.decode())
            return result

        step("register")
        for path, body in (("/data.bin", self.body), ("/sample.ogg", self.ogg)):
            out = os.path.join(self.tmp.name, label + path.replace("/", "_"))
            step("get", self.server.url(path), "-o", out, "--quiet")
            with open(out, "rb") as f:
                self.assertEqual(f.read(), body)
        listed = step("filters").stdout.decode()
        self.assertIn(wt.CLSID, listed)
        step("unregister")
        # The demo loads its module from the package's library folder.
        demo = step("demo").stdout.decode()
        self.assertIn("matches the sample byte for byte", demo)
        self.assertIn("decodes as Ogg Vorbis", demo)

    def test_sdk_header_builds_a_linux_host(self):
        """A host built from the packages alone: the SDK header with the platform headers
        beside it, linked against the package's platform runtime."""
        source = os.path.join(self.tmp.name, "sdk_host.cpp")
        with open(source, "w") as f:
            f.write(SDK_HOST)
        program = os.path.join(self.tmp.name, "sdk_host")
        lib = os.path.join(self.root, "usr/lib/inetsource")
        build = run(["g++", "-std=c++17", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(self.root, "usr/include"),
                     "-I", os.path.join(self.root, "usr/include/inetsource"),
                     source, "-o", program, "-L", lib, "-lplatform", "-Wl,-rpath," + lib])
        self.assertEqual(build.returncode, 0, build.stderr.decode())
        env = dict(os.environ, INETSOURCE_REGISTRY=os.path.join(self.tmp.name, "sdk.db"))
        inetsrc = os.path.join(self.root, "usr/bin/inetsrc")
        self.assertEqual(run([inetsrc, "register"], env=env).returncode, 0)
        result = run([program], env=env)
        self.assertEqual((result.returncode, result.stdout.decode().strip()), (0, "total 0, content type 0x80004005"),
                         result.stderr.decode())

    def test_unpacked_packages_work_without_the_build_tree(self):
        self.check_host(os.path.join(self.root, "usr/bin/inetsrc"), "dpkg-deb -x")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
