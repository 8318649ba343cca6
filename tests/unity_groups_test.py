#!/usr/bin/env python3
"""Runs cmake/unity_groups.py on small targets and checks which sources it lets share a unit."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "unity_groups.py")


def grouped(sources, batch=8):
    """The groups the script makes of one target's sources, {name: text}: sorted lists of the names that share a
    unit (a source compiled alone is a group of its own)."""
    with tempfile.TemporaryDirectory() as folder:
        listing = os.path.join(folder, "sources.txt")
        with open(listing, "w") as f:
            for name, text in sources.items():
                path = os.path.join(folder, name)
                with open(path, "w") as source:
                    source.write(text)
                f.write("lib\t" + path + "\n")
        out = subprocess.run([sys.executable, SCRIPT, "--batch", str(batch), listing], check=True,
                             capture_output=True, text=True).stdout
        groups, placed = {}, set()
        for line in out.splitlines():
            target, path, number = line.split("\t")
            assert target == "lib", line
            groups.setdefault(number, []).append(os.path.basename(path))
            placed.add(os.path.basename(path))
        result = [sorted(g) for g in groups.values()] + [[name] for name in sources if name not in placed]
        return sorted(result)


class UnityGroups(unittest.TestCase):
    def test_who_may_share_a_unit(self):
        caller = "int f() { return helper(); }\n"
        test_caller = "namespace { int callsIt() { return helper(2.0); } }\nTEST(B, Calls) { callsIt(); }\n"
        cases = [
            ("a file-local name another file names", {"a.cpp": "namespace { int helper() { return 1; } }\n",
                                                       "b.cpp": caller}, [["a.cpp"], ["b.cpp"]]),
            ("names no other file uses", {"a.cpp": "namespace { int mine() { return 1; } }\n",
                                          "b.cpp": caller}, [["a.cpp", "b.cpp"]]),
            # Digit separators are no character literals: the name after them is still read.
            ("a name after a number with digit separators",
             {"a.cpp": "namespace { const long big = 1'000'000'000; int helper() { return 1; } }\n",
              "b.cpp": caller}, [["a.cpp"], ["b.cpp"]]),
            ("a character literal holding a brace",
             {"a.cpp": "namespace { char brace = '{'; int helper() { return 1; } }\n", "b.cpp": caller},
             [["a.cpp"], ["b.cpp"]]),
            ("a member of the same name is no neighbour's helper",
             {"a.cpp": "namespace { int helper() { return 1; } }\n", "b.cpp": "int f(S s) { return s.helper(); }\n"},
             [["a.cpp", "b.cpp"]]),
            ("a using-directive the other file lacks",
             {"a.cpp": "using namespace vlm;\nint g() { return 2; }\n", "b.cpp": caller}, [["a.cpp"], ["b.cpp"]]),
            # A unit includes its sources in the target's order: what comes after changes nothing before it.
            ("a using-directive in the file after", {"a.cpp": caller, "b.cpp": "using namespace vlm;\nint g();\n"},
             [["a.cpp", "b.cpp"]]),
            ("a using-directive the file after sees already",
             {"a.cpp": "using namespace vlm;\nint g() { return 2; }\n", "b.cpp": "namespace vlm {\n" + caller + "}\n"},
             [["a.cpp", "b.cpp"]]),
            ("a macro in the file after", {"a.cpp": "int h() { return TWO; }\n", "b.cpp": "#define TWO 2\n"},
             [["a.cpp", "b.cpp"]]),
            ("the same using-directive in both",
             {"a.cpp": "using namespace vlm;\nint g() { return 2; }\n", "b.cpp": "using namespace vlm;\n" + caller},
             [["a.cpp", "b.cpp"]]),
            ("the standard literals", {"a.cpp": "using namespace std::literals;\nint g() { return 2; }\n",
                                       "b.cpp": caller}, [["a.cpp", "b.cpp"]]),
            ("a macro the other file names", {"a.cpp": "#define TWO 2\nint g() { return TWO; }\n",
                                              "b.cpp": "int h() { return TWO; }\n"}, [["a.cpp"], ["b.cpp"]]),
            ("a macro the other file tests", {"a.cpp": "#define FAST 1\n", "b.cpp": "#if FAST\nint h();\n#endif\n"},
             [["a.cpp"], ["b.cpp"]]),
            ("a macro nobody else names", {"a.cpp": "#define TWO 2\nint g() { return TWO; }\n", "b.cpp": caller},
             [["a.cpp", "b.cpp"]]),
            # Two test files whose file-local helpers share a name but not their parameters: in one unit the
            # second's call would bind to the first's helper without a word.
            ("test files with helpers of one name",
             {"a.cpp": "namespace { int helper(int) { return 1; } }\nTEST(A, One) { helper(1); }\n",
              "b.cpp": "namespace { int helper(double) { return 2; } }\nTEST(B, Two) { helper(2.0); }\n"},
             [["a.cpp"], ["b.cpp"]]),
            ("a test file calling a neighbour's helper",
             {"a.cpp": "namespace { int helper(int) { return 1; } }\nTEST(A, One) { helper(1); }\n",
              "b.cpp": test_caller}, [["a.cpp"], ["b.cpp"]]),
            ("test files of their own names: TEST defines nothing a neighbour calls",
             {"a.cpp": "namespace { int one() { return 1; } TEST(A, One) { one(); } }\n",
              "b.cpp": "namespace { int two() { return 2; } TEST(B, Two) { two(); } }\n",
              "c.cpp": "namespace { struct Fixture {}; TEST_F(Fixture, Three) {} }\n"},
             [["a.cpp", "b.cpp", "c.cpp"]]),
            # `static` and a namespace-scope constant keep a name to the file as an anonymous namespace does.
            ("a static function another file names", {"a.cpp": "static int helper() { return 1; }\n", "b.cpp": caller},
             [["a.cpp"], ["b.cpp"]]),
            ("static functions of one name",
             {"a.cpp": "static int helper(int) { return 1; }\nint one() { return helper(1); }\n",
              "b.cpp": "static int helper(double) { return 2; }\nint two() { return helper(2.0); }\n"},
             [["a.cpp"], ["b.cpp"]]),
            ("a static function in a named namespace",
             {"a.cpp": "namespace vlm {\nstatic int helper() { return 1; }\n}\n", "b.cpp": "namespace vlm {\n" + caller + "}\n"},
             [["a.cpp"], ["b.cpp"]]),
            ("a static function nobody else names", {"a.cpp": "static int mine() { return 1; }\n", "b.cpp": caller},
             [["a.cpp", "b.cpp"]]),
            ("constants of one name",
             {"a.cpp": "namespace vlm {\nconstexpr int limit = 3;\nint one() { return limit; }\n}\n",
              "b.cpp": "namespace vlm {\nconst double limit = 2.5;\ndouble two() { return limit; }\n}\n"},
             [["a.cpp"], ["b.cpp"]]),
            ("a constant another file names",
             {"a.cpp": "const int limit = 3;\n", "b.cpp": "int f() { return limit; }\n"}, [["a.cpp"], ["b.cpp"]]),
            ("a constant nobody else names",
             {"a.cpp": "constexpr int mine = 3;\n", "b.cpp": "int f() { return limit; }\n"}, [["a.cpp", "b.cpp"]]),
            # One file kept apart from another still shares a unit with the rest.
            ("apart from one, with the others",
             {"a.cpp": "namespace { int helper() { return 1; } }\n", "b.cpp": caller,
              "c.cpp": "int c();\n", "d.cpp": "int d();\n"}, [["a.cpp", "c.cpp", "d.cpp"], ["b.cpp"]]),
        ]
        for name, sources, expected in cases:
            with self.subTest(name):
                self.assertEqual(grouped(sources), sorted(expected))

    def test_a_group_holds_at_most_the_batch(self):
        sources = {f"s{i}.cpp": f"int s{i}();\n" for i in range(7)}
        self.assertEqual([len(g) for g in grouped(sources, batch=3)], [3, 3, 1])


if __name__ == "__main__":
    unittest.main()
