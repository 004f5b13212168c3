"""The .debs from scripts/package installed with apt in a fresh Debian root (debootstrap,
cached under build/package-chroot) and used there as a user would: the filter
registered machine-wide by the package and seen by two users who are not root, who
fetch from a loopback server through it; a user who may not write the machine's
registry told so, and registering for herself alone; readers while root registers
again; hosts built against the installed -dev package with CMake (find_package
(inetsource 1.0), inetsource::sdk) and with pkg-config, the example host among them; the
demo; inetsource alone without its recommended demo; and a purge that leaves nothing of
ours behind: no file, no folder, no registration. Needs root (debootstrap, chroot);
skipped otherwise, and unless PACKAGE_TEST_INSTALL=1 (CI)."""

import os
import shutil
import sqlite3
import sys
import time
import unittest

import debian_root
import package_util as pu

wt = pu.winetest

USERS = ["alice", "bob"]
# A host from the installed SDK alone: the filter created through the machine's registration.
SDK_HOST = r"""
#include <inetsource/inetsource.h>
#include <cstdio>
int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  IInternetSourceInfo* info = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetSourceInfo,
                                reinterpret_cast<void**>(&info));
  if (FAILED(hr)) { std::printf("create 0x%08X\n", static_cast<unsigned>(hr)); return 1; }
  LPWSTR type = nullptr;
  std::printf("content type 0x%08X\n", static_cast<unsigned>(info->GetContentType(&type)));
  info->Release();
  CoUninitialize();
  return 0;
}
"""
CMAKE_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(hosts CXX)
find_package(inetsource %s REQUIRED)
add_executable(sdk_host sdk_host.cpp)
target_link_libraries(sdk_host PRIVATE inetsource::sdk)
add_executable(example_host /usr/share/doc/inetsource-dev/examples/example_host.cpp)
target_link_libraries(example_host PRIVATE inetsource::sdk)
add_executable(old_name sdk_host.cpp)
target_link_libraries(old_name PRIVATE inetsource::inetsource_sdk)
"""
MACHINE_REGISTRY = "/var/lib/inetsource/registry.db"
# Folders that only our packages make.
OUR_FOLDERS = ["/usr/lib/inetsource", "/usr/include/inetsource", "/usr/lib/cmake/inetsource",
               "/usr/share/doc/inetsource", "/usr/share/doc/inetsource-dev", "/usr/share/doc/inetsource-demo",
               "/var/lib/inetsource"]


@unittest.skipUnless(os.environ.get("PACKAGE_TEST_INSTALL") == "1" and os.geteuid() == 0,
                     "installs into a debootstrap root only with PACKAGE_TEST_INSTALL=1, as root")
class DebInChrootTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        cls.rows = []
        cls.debs = pu.find_debs()
        cls.root = debian_root.DebianRoot("root")
        cls.root.create()
        os.makedirs(cls.root.file("/tmp/debs"))
        for path in cls.debs.values():
            shutil.copy(path, cls.root.file("/tmp/debs"))
        for user in USERS:
            cls.root.add_user(user)
        cls.body = wt.random_bytes(300000, seed=21)
        with open(os.path.join(pu.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
            cls.ogg = f.read()
        cls.server = wt.LoopbackServer({"/data.bin": wt.file_route(cls.body),
                                        "/sample.ogg": wt.file_route(cls.ogg, "audio/ogg")})
        started = time.monotonic()
        cls.apt(["apt-get", "update", "-qq"])
        cls.root.seconds["apt-get update"] = time.monotonic() - started

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.root.remove()
        seconds = ", ".join("%s %.0f s" % item for item in cls.root.seconds.items())
        wt.print_table("The .debs in a fresh %s root (%s; all %.0f s)" % (cls.root.suite, seconds,
                                                                          time.monotonic() - cls.started),
                       ["step", "as", "exit", "result"], cls.rows)

    @classmethod
    def apt(cls, argv):
        result = cls.root.run(argv)
        if result.returncode != 0:
            raise AssertionError("%s: %s" % (" ".join(argv), result.stderr.decode()[-2000:]))
        return result

    def step(self, label, argv, user=None, expect=0, cwd="/"):
        if argv[0] == "apt-get":
            argv = argv[:1] + ["-o", "Dpkg::Use-Pty=0"] + argv[1:]  # no terminal in the root
        result = self.root.run(argv, user=user, cwd=cwd if user is None else self.root.user(user)[2])
        err = result.stderr.decode().strip()
        self.rows.append([label, user or "root", result.returncode, (err.splitlines() or [""])[-1][-70:]])
        self.assertEqual(result.returncode, expect, "%s: %s%s" % (label, result.stdout.decode(), err))
        return result

    def deb(self, package):
        return "/tmp/debs/" + os.path.basename(self.debs[package])

    def installed(self, package):
        result = self.root.run(["dpkg-query", "-W", "-f=${Status}", package])
        return result.returncode == 0 and b"install ok installed" in result.stdout

    def user_file(self, user, name):
        return self.root.file(os.path.join(self.root.user(user)[2], name))

    def test_1_alone_without_recommends_has_no_demo_and_none_of_its_libraries(self):
        self.step("install inetsource --no-install-recommends",
                  ["apt-get", "install", "-y", "-qq", "--no-install-recommends", self.deb("inetsource")])
        self.assertFalse(self.installed("inetsource-demo"))
        self.assertFalse(self.installed("libmicrohttpd12"))
        result = self.step("demo without its package", ["inetsrc", "demo"], user="alice", expect=4)
        self.assertIn("the demo is not available", result.stderr.decode())
        self.step("purge", ["apt-get", "purge", "-y", "-qq", "inetsource"])

    def test_2_installed_the_filter_serves_every_user(self):
        self.step("install the three .debs",
                  ["apt-get", "install", "-y", "-qq"] + [self.deb(p) for p in sorted(self.debs)])
        info = os.stat(self.root.file(MACHINE_REGISTRY))
        self.assertEqual(info.st_mode & 0o777, 0o644)
        self.assertFalse(os.path.exists(self.root.file("/root/.local/share/inetsource")),
                         "the maintainer scripts left a registry in root's home")
        for user in USERS:
            listed = self.step("filters", ["inetsrc", "filters"], user=user).stdout.decode()
            self.assertIn(wt.CLSID, listed)
            for path, body in (("/data.bin", self.body), ("/sample.ogg", self.ogg)):
                self.step("get " + path, ["inetsrc", "get", self.server.url(path), "-o", "got.bin", "--quiet"],
                          user=user)
                with open(self.user_file(user, "got.bin"), "rb") as f:
                    self.assertEqual(f.read(), body)
        demo = self.step("demo", ["inetsrc", "demo"], user="bob").stdout.decode()
        self.assertIn("matches the sample byte for byte", demo)

    def test_3_a_user_registers_for_herself_alone(self):
        denied = self.step("register (machine-wide)", ["inetsrc", "register"], user="alice", expect=4)
        self.assertIn("no write access to the machine's registry", denied.stderr.decode())
        self.assertIn("--user", denied.stderr.decode())
        mine = self.step("register --user", ["inetsrc", "register", "--user"], user="alice")
        self.assertIn("for this user only", mine.stdout.decode())
        self.step("unregister --user", ["inetsrc", "unregister", "--user"], user="alice")
        # The machine's registration shows through again.
        self.assertIn(wt.CLSID, self.step("filters", ["inetsrc", "filters"], user="alice").stdout.decode())

    def test_4_users_read_while_root_registers_again(self):
        # Registering again takes the filter mapper's entry away before it writes it anew
        # (so the list may lack it for a moment); the class keys are overwritten in place,
        # so the filter can always be created. No reader may fail.
        rounds = 15
        writer = self.root.run(["sh", "-c", "for i in $(seq %d); do inetsrc register >/dev/null || exit 1; done" % rounds],
                               background=True)
        reader = ("for i in $(seq %d); do inetsrc filters >/dev/null || exit 1; "
                  "inetsrc get %s -o - --quiet >/dev/null || exit 2; done" % (rounds, self.server.url("/data.bin")))
        readers = [(user, self.root.run(["sh", "-c", reader], user=user, background=True)) for user in USERS]
        for label, user, process in [("root registers %d times" % rounds, "root", writer)] + \
                [("filters and get %d times meanwhile" % rounds, user, process) for user, process in readers]:
            out, err = process.communicate(timeout=300)
            self.rows.append([label, user, process.returncode, err.decode().strip()[-70:]])
            self.assertEqual(process.returncode, 0, err.decode())

    def test_5_hosts_build_against_the_dev_package(self):
        uid, gid, home = self.root.user("alice")
        os.makedirs(self.user_file("alice", "hosts"))
        os.chown(self.user_file("alice", "hosts"), uid, gid)
        for name, text in (("sdk_host.cpp", SDK_HOST), ("CMakeLists.txt", CMAKE_PROJECT % "1.0")):
            with open(self.user_file("alice", "hosts/" + name), "w") as f:
                f.write(text)
        self.step("cmake configure", ["cmake", "-S", "hosts", "-B", "hosts/build"], user="alice")
        self.step("cmake build", ["cmake", "--build", "hosts/build"], user="alice")
        for program in ("sdk_host", "old_name"):
            out = self.step(program, [home + "/hosts/build/" + program], user="alice").stdout.decode()
            self.assertEqual(out.strip(), "content type 0x80004005")
        self.check_example(home + "/hosts/build/example_host", "example (CMake)")
        self.step("pkg-config build", ["sh", "-c", "g++ -std=c++17 -Wall -Wextra -Werror "
                                       "/usr/share/doc/inetsource-dev/examples/example_host.cpp -o example_pc "
                                       "$(pkg-config --cflags --libs inetsource)"], user="alice")
        self.check_example(home + "/example_pc", "example (pkg-config)")
        # The version file answers for the version.
        with open(self.user_file("alice", "hosts/CMakeLists.txt"), "w") as f:
            f.write(CMAKE_PROJECT % "2.0")
        refused = self.step("find_package(inetsource 2.0)", ["cmake", "-S", "hosts", "-B", "hosts/build2"],
                            user="alice", expect=1)
        self.assertIn("inetsource", refused.stderr.decode())

    def check_example(self, program, label):
        result = self.step(label, [program, self.server.url("/sample.ogg"), "example.ogg"], user="alice")
        self.assertIn("event 1, %d of %d bytes, content type audio/ogg" % (len(self.ogg), len(self.ogg)),
                      result.stdout.decode())
        with open(self.user_file("alice", "example.ogg"), "rb") as f:
            self.assertEqual(f.read(), self.ogg)

    def test_6_purge_leaves_nothing_behind(self):
        listed = self.root.run(["dpkg", "-L"] + sorted(self.debs)).stdout.decode().split("\n")
        ours = [path for path in listed if path.startswith("/") and not os.path.isdir(self.root.file(path))]
        self.assertIn("/usr/bin/inetsrc", ours)
        self.step("purge", ["apt-get", "purge", "-y", "-qq"] + sorted(self.debs))
        left = [path for path in ours + OUR_FOLDERS if os.path.lexists(self.root.file(path))]
        self.assertEqual(left, [], "left behind by the purge")
        self.assertFalse(os.path.exists(self.root.file("/root/.local/share/inetsource")))
        # A user's own registry (alice registered for herself, then took it back) holds
        # no key of the filter.
        for user in USERS:
            store = self.user_file(user, ".local/share/inetsource/registry.db")
            if not os.path.exists(store):
                continue
            with sqlite3.connect("file:%s?mode=ro" % store, uri=True) as db:
                keys = db.execute("SELECT count(*) FROM keys WHERE name = ?", (wt.CLSID,)).fetchone()[0]
            self.assertEqual(keys, 0, user)
        self.rows.append(["after the purge", "", 0, "no file, folder or registration of ours"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
