"""inetsrc.exe under Wine with a command line outside the ANSI code page: a URL whose path
has non-ASCII characters reaches the server as UTF-8 percent-encoding (as the Linux build
sends it), and a file name with such characters is created under that name."""

import os
import sys
import unittest

import winetest as wt

NAME = "\u65e5\u672c"  # two characters that no Western ANSI code page holds
ENCODED = "/echo/%E6%97%A5%E6%9C%AC"
BODY = wt.random_bytes(50000, 41)
OTHER = wt.random_bytes(1000, 42)  # what a mangled path ("/echo/??") would get

ROUTES = {
    ENCODED: wt.file_route(BODY),
    "/echo/%3F%3F": wt.file_route(OTHER),
    "/echo/??": wt.file_route(OTHER),
}

# Wine turns the Unix command line into UTF-16 through the locale: it must be UTF-8.
UTF8_ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


class UnicodeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.server = wt.LoopbackServer(ROUTES)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_non_ascii_url_and_file_name(self):
        wt.register_with_wine()
        out = os.path.join(wt.TMP, NAME + ".bin")
        url = self.server.url("/echo/" + NAME)
        result = wt.run(["wine", wt.INETSRC_EXE, "get", url, "-o", wt.windows_path(out)], env=UTF8_ENV)
        self.assertEqual(result.code, 0, result.err)
        self.assertTrue(os.path.exists(out), "no file named %r: %s" % (out, sorted(os.listdir(wt.TMP))))
        with open(out, "rb") as f:
            self.assertTrue(f.read() == BODY, "the bytes differ (the wrong resource was fetched)")
        linux = wt.LinuxHost.find()
        if linux is not None:
            self.assertEqual(linux.run("register").code, 0)
            linux_out = os.path.join(wt.TMP, "linux-" + NAME + ".bin")
            result = wt.run([linux.inetsrc, "get", url, "-o", linux_out], env=dict(linux.env, **UTF8_ENV))
            self.assertEqual(result.code, 0, result.err)
            with open(linux_out, "rb") as f:
                self.assertTrue(f.read() == BODY, "the Linux build fetched another resource")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
