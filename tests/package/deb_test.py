"""The .deb from scripts/package: its control fields and contents, run paths relative to
$ORIGIN, no path of the build machine in any file, and a working inetsrc register / get
/ filters / unregister from the package unpacked with dpkg-deb -x into a temporary
folder, run with the project's folder out of reach. With PACKAGE_TEST_INSTALL=1 (CI, as
root on a machine of its own) it is also installed for real with apt and removed again."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import package_util as pu

wt = pu.winetest

EXPECTED_FILES = [
    "usr/bin/inetsrc",
    "usr/lib/inetsource/libinetsource.so",
    "usr/lib/inetsource/libplatform.so",
    "usr/lib/inetsource/libinetsrc_demo.so",
    "usr/include/inetsource/inetsource.h",
    "usr/include/inetsource/inetsource.idl",
    "usr/include/inetsource/platform/types.h",
    "usr/lib/cmake/inetsource/inetsource-config.cmake",
    "usr/share/man/man1/inetsrc.1.gz",
    "usr/share/doc/inetsource/copyright",
    "usr/share/doc/inetsource/changelog.Debian.gz",
    "usr/share/doc/inetsource/interfaces.md",
    "usr/share/doc/inetsource/examples/example_host.cpp",
]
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
# Debian packages the binaries link against, as dpkg-shlibdeps names them.
EXPECTED_DEPENDS = ["libc6", "libcurl4", "libsqlite3-0", "libstdc++6"]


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
        cls.deb = pu.find_package(".deb")
        cls.tmp = tempfile.TemporaryDirectory(prefix="deb-test.")
        cls.root = os.path.join(cls.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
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
        wt.print_table("The .deb (%s, project folder %s)" % (os.path.basename(cls.deb),
                                                            "hidden" if cls.isolated else "NOT hidden: no mount namespace"),
                       ["inetsrc from", "command", "exit", "result"], cls.rows)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.decode().strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "inetsource")
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertRegex(self.field("Version"), r"^\d+\.\d+\.\d+-1$")
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        for package in EXPECTED_DEPENDS:
            self.assertIn(package, depends)

    def test_contents(self):
        for path in EXPECTED_FILES:
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        self.assertTrue(os.access(os.path.join(self.root, "usr/bin/inetsrc"), os.X_OK))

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
        """A host built from the package alone: the SDK header with the platform headers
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

    def test_unpacked_package_works_without_the_build_tree(self):
        self.check_host(os.path.join(self.root, "usr/bin/inetsrc"), "dpkg-deb -x")

    @unittest.skipUnless(os.environ.get("PACKAGE_TEST_INSTALL") == "1" and os.geteuid() == 0,
                         "installs for real only with PACKAGE_TEST_INSTALL=1, as root")
    def test_installed_package_works(self):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        installed = run(["apt-get", "install", "-y", "-qq", "--no-install-recommends", self.deb], env=env, timeout=600)
        self.assertEqual(installed.returncode, 0, installed.stderr.decode())
        try:
            self.check_host("/usr/bin/inetsrc", "apt install")
        finally:
            removed = run(["apt-get", "remove", "-y", "-qq", "inetsource"], env=env, timeout=600)
        self.assertEqual(removed.returncode, 0, removed.stderr.decode())
        self.assertFalse(os.path.exists("/usr/bin/inetsrc"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
