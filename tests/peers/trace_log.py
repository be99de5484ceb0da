"""The file QUENLARK_LOG names, as support reads it: one line a step, each with its time, program, the
program's version and process number."""
import re

from peers.paths import BUILD

LINE = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (quenlark|sdl-freerdp) (\S+)\[(\d+)\] (.*)$")


def read_trace(test, path):
    """The trace's lines as (program, pid, step); every line must have the form and name the version of
    the tests' build."""
    version = BUILD.version
    with open(path, encoding="utf-8") as f:
        text = f.read()
    test.assertTrue(text.endswith("\n"), f"the trace ends mid-line: {text!r}")
    lines = []
    for line in text.splitlines():
        match = LINE.match(line)
        test.assertIsNotNone(match, f"not a trace line: {line!r}")
        test.assertEqual(match.group(3), version, f"the line of another build: {line!r}")
        lines.append((match.group(2), int(match.group(4)), match.group(5)))
    return lines


def assert_steps(test, lines, expected):
    """lines are exactly the expected (program, pid, step pattern) rows in order, each pattern matching
    the whole step."""
    shown = "\n".join(f"{program}[{pid}] {step}" for program, pid, step in lines)
    test.assertEqual(len(lines), len(expected), f"the trace:\n{shown}")
    for (program, pid, step), (want_program, want_pid, pattern) in zip(lines, expected):
        test.assertEqual((program, pid), (want_program, want_pid), f"the trace:\n{shown}")
        test.assertRegex(step, f"^(?:{pattern})$", f"the trace:\n{shown}")
