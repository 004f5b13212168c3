"""inetsrc.exe demo under Wine: with no setup it serves the bundled sample on a loopback
port of its own, fetches it through the filter graph and checks it (byte for byte, then
its Ogg pages), and leaves the registry as it found it, both with nothing registered and
with the filter registered system-wide (still registered to the same file after it)."""

import sys
import unittest

import winetest as wt

KEYS = ["HKCR\\CLSID\\" + wt.CLSID,
        # Where the filter mapper keeps filters registered without a category.
        "HKCR\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + wt.CLSID]
SAYS = [
    "without registering it",
    "content type the filter recognised: audio/ogg",
    "length of the first Ogg page's header: 57 bytes",
    "the written file matches the sample byte for byte",
    "it is a whole Ogg Vorbis stream (pages and checksums read, not decoded): 1 channel, 44100 Hz, 4.00 s",
    "the demo registered nothing",
]
CASES = [  # what the demo finds, whether the filter is registered before it runs
    ("nothing registered", False),
    ("registered by regsvr32", True),
]


def registry_text():
    """The filter's keys and values in the registry view of this width, as reg prints them."""
    return [wt.text(wt.wine("reg", "query", key, "/s", *wt.REG_VIEW).out) for key in KEYS]


class DemoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        wt.print_table("inetsrc.exe demo (Wine)", ["before", "exit", "registry after"], cls.rows)

    def test_demo_fetches_the_sample_and_leaves_the_registry_as_it_was(self):
        for name, registered in CASES:
            with self.subTest(name):
                if registered:
                    wt.register_with_wine()
                before = registry_text()
                self.assertEqual(any("InprocServer32" in text for text in before), registered, before)
                result = wt.wine(wt.INETSRC_EXE, "demo")
                out = wt.text(result.out)
                self.assertEqual(result.code, 0, result.err + out)
                for words in SAYS:
                    self.assertIn(words, out)
                self.assertEqual(registry_text(), before, "the demo changed the registry")
                self.rows.append([name, result.code, "unchanged"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
