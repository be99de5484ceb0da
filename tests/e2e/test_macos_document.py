"""docs/macos.md keeps a row for every operation platform/platform.h declares, so that the macOS design
follows the header as it changes."""
import os
import re
import unittest

from peers.paths import SOURCE_DIR


def declared_operations(header):
    code = re.sub(r"//[^\n]*", "", header)
    # Free functions end in ");" (pure virtual members end in "= 0;", defaulted operators in "= default;").
    return set(re.findall(r"\b([a-z][A-Za-z0-9]*)\s*\([^;{}]*\)\s*;", code))


def documented_operations(document):
    section = document.split("## The operations, one by one", 1)[1]
    section = re.split(r"^## ", section, maxsplit=1, flags=re.M)[0]
    return set(re.findall(r"^\| `([A-Za-z0-9]+)\(", section, re.M))


class MacosDocumentTest(unittest.TestCase):
    def test_every_platform_operation_has_a_row(self):
        with open(os.path.join(SOURCE_DIR, "platform", "platform.h"), encoding="utf-8") as f:
            declared = declared_operations(f.read())
        with open(os.path.join(SOURCE_DIR, "docs", "macos.md"), encoding="utf-8") as f:
            documented = documented_operations(f.read())
        self.assertIn("runAlert", declared, "the header's declarations were not found")
        self.assertEqual(sorted(declared - documented), [], "operations of platform.h without a row")
        self.assertEqual(sorted(documented - declared), [], "rows for operations platform.h no longer has")


if __name__ == "__main__":
    unittest.main()
