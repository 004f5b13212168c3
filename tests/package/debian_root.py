"""A fresh Debian root for the package tests, made with debootstrap from the mirror this
machine's apt uses, with what a host developer needs to build against the -dev package
(g++, cmake, make, pkg-config). The finished root is kept as a tarball under build/, so
that a rerun unpacks it (seconds) instead of bootstrapping again (minutes). Commands
run in it through chroot, in a mount namespace of their own with /proc mounted, so
nothing stays mounted on the machine."""

import os
import shutil
import subprocess
import time

import package_util as pu

CACHE = os.path.join(pu.SOURCE_DIR, "build", "package-chroot")
EXTRA_PACKAGES = ["g++", "cmake", "make", "pkg-config"]
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def release():
    """The codename of this machine's Debian release (its packages are what was built on)."""
    with open("/etc/os-release") as f:
        for line in f:
            if line.startswith("VERSION_CODENAME="):
                return line.split("=", 1)[1].strip().strip('"')
    raise SystemExit("debian_root: /etc/os-release names no release")


def mirror(suite):
    """The mirror apt uses here for the release's main suite."""
    targets = subprocess.run(["apt-get", "indextargets", "--format", "$(REPO_URI) $(RELEASE) $(IDENTIFIER)"],
                             capture_output=True, text=True, check=True).stdout.split("\n")
    for line in targets:
        fields = line.split()
        if len(fields) == 3 and fields[1] == suite and fields[2] == "Packages":
            return fields[0]
    raise SystemExit("debian_root: apt has no source for %s (apt-get update first)" % suite)


class DebianRoot:
    def __init__(self, name):
        self.suite = release()
        self.path = os.path.join(CACHE, name)
        self.tarball = os.path.join(CACHE, "%s-%s.tar.gz" % (self.suite, "-".join(EXTRA_PACKAGES)))
        self.seconds = {}  # what each step of the setting up took

    def create(self):
        """A fresh root: the cached tarball unpacked, or bootstrapped (and cached) first."""
        os.makedirs(CACHE, exist_ok=True)
        self.remove()
        if not os.path.exists(self.tarball):
            started = time.monotonic()
            work = self.path + ".bootstrap"
            shutil.rmtree(work, ignore_errors=True)
            subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(EXTRA_PACKAGES),
                            self.suite, work, mirror(self.suite)], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["tar", "-C", work, "-czf", self.tarball + ".part", "."], check=True)
            os.rename(self.tarball + ".part", self.tarball)
            shutil.rmtree(work)
            self.seconds["debootstrap"] = time.monotonic() - started
        started = time.monotonic()
        os.makedirs(self.path)
        subprocess.run(["tar", "-C", self.path, "-xzf", self.tarball], check=True)
        # Names resolve as on this machine (apt reaches the mirror by name).
        shutil.copy("/etc/resolv.conf", os.path.join(self.path, "etc", "resolv.conf"))
        self.seconds["unpack"] = time.monotonic() - started

    def remove(self):
        if os.path.isdir(self.path):
            shutil.rmtree(self.path)

    def file(self, path):
        """A path inside the root, as this machine sees it."""
        return os.path.join(self.path, path.lstrip("/"))

    def run(self, argv, user=None, env=None, timeout=600, cwd="/", background=False):
        """argv inside the root, as root or as user (a name made by add_user), with a clean
        environment (PATH, HOME, LANG, and env); the finished process, or with background
        the running one."""
        uid, gid, home = (0, 0, "/root") if user is None else self.user(user)
        clean = {"PATH": PATH, "HOME": home, "LANG": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        clean.update(env or {})
        inner = ["env", "-i"] + ["%s=%s" % item for item in sorted(clean.items())] + list(argv)
        # bash -c: $0 the root, $1 the user, $2 the folder, then the command; the inner sh
        # changes to the folder inside the root.
        script = ('mount -t proc proc "$0/proc" && exec chroot --userspec="$1" "$0" '
                  '/bin/sh -c \'cd "$0" && exec "$@"\' "$2" "${@:3}"')
        command = ["unshare", "--mount", "--fork", "/bin/bash", "-c", script, self.path, "%d:%d" % (uid, gid),
                   cwd] + inner
        if background:
            return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return subprocess.run(command, capture_output=True, timeout=timeout)

    def add_user(self, name):
        result = self.run(["useradd", "--create-home", "--user-group", name])
        if result.returncode != 0:
            raise RuntimeError("useradd %s: %s" % (name, result.stderr.decode()))

    def user(self, name):
        """The user's id, group id and home folder."""
        with open(self.file("/etc/passwd")) as f:
            for line in f:
                fields = line.split(":")
                if fields[0] == name:
                    return int(fields[2]), int(fields[3]), fields[5]
        raise KeyError(name)
