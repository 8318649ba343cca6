#!/usr/bin/env python3
"""Runs cmake/unity_alone.py on small libraries and checks which sources it keeps out of the batches."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "unity_alone.py")


def alone(sources):
    """The sources of one library, {name: text}, that the script compiles alone (their names)."""
    with tempfile.TemporaryDirectory() as folder:
        listing = os.path.join(folder, "sources.txt")
        with open(listing, "w") as f:
            for name, text in sources.items():
                path = os.path.join(folder, name)
                with open(path, "w") as source:
                    source.write(text)
                f.write("lib\t" + path + "\n")
        out = subprocess.run([sys.executable, SCRIPT, listing], check=True, capture_output=True, text=True).stdout
        return sorted(os.path.basename(line) for line in out.splitlines())


class UnityAlone(unittest.TestCase):
    def test_cases(self):
        caller = "int f() { return helper(); }\n"
        cases = [
            ("a file-local name another file names", {"a.cpp": "namespace { int helper() { return 1; } }\n",
                                                       "b.cpp": caller}, ["a.cpp"]),
            ("names no other file uses", {"a.cpp": "namespace { int mine() { return 1; } }\n",
                                          "b.cpp": caller}, []),
            # Digit separators are no character literals: the name after them is still read.
            ("a name after a number with digit separators",
             {"a.cpp": "namespace { const long big = 1'000'000'000; int helper() { return 1; } }\n",
              "b.cpp": caller}, ["a.cpp"]),
            ("a character literal holding a brace",
             {"a.cpp": "namespace { char brace = '{'; int helper() { return 1; } }\n", "b.cpp": caller}, ["a.cpp"]),
            ("a using-directive", {"a.cpp": "using namespace std;\nint g() { return 2; }\n", "b.cpp": caller},
             ["a.cpp"]),
            ("the standard literals", {"a.cpp": "using namespace std::literals;\nint g() { return 2; }\n",
                                       "b.cpp": caller}, []),
            ("a macro", {"a.cpp": "#define TWO 2\nint g() { return TWO; }\n", "b.cpp": caller}, ["a.cpp"]),
        ]
        for name, sources, expected in cases:
            with self.subTest(name):
                self.assertEqual(alone(sources), expected)


if __name__ == "__main__":
    unittest.main()
