#!/usr/bin/python3
"""What a CTest run of a build folder did not run and what failed, read from its logs: the skipped cases grouped
by their reason, each named as CTest names it (with the row, for a table's case), then the failed ones.

  scripts/lib/suite_report.py skipped BUILD   the skips of the last run, grouped; nothing when there were none
  scripts/lib/suite_report.py failed BUILD    the cases the last run failed, one a line; nothing when none did
"""
import ast
import os
import re
import sys

SECTION = re.compile(r"^\d+/\d+ Testing: (\S+)$")
# unittest's verbose lines: "case (module.Class.case) ... skipped 'why'", a row's with " [row]" or " (row)".
UNITTEST_SKIP = re.compile(r"^\s*\S+ \([\w.]+\)(?P<row> .*?)? \.\.\. skipped (?P<why>'.*'|\".*\")$")
GTEST_SKIP = re.compile(r"^.*:\d+: Skipped$")


def _unquoted(text):
    try:
        return ast.literal_eval(text)
    except (SyntaxError, ValueError):
        return text[1:-1]


def skips(log):
    """{reason: [case, ...]} of the skips LastTest.log's text shows, cases in the order they ran."""
    grouped = {}

    def note(reason, case):
        cases = grouped.setdefault(reason.strip() or "no reason given", [])
        if case not in cases:
            cases.append(case)

    name, lines = None, log.splitlines()
    for index, line in enumerate(lines):
        started = SECTION.match(line)
        if started:
            name = started.group(1)
            continue
        if name is None:
            continue
        unittest_skip = UNITTEST_SKIP.match(line)
        if unittest_skip:
            row = (unittest_skip.group("row") or "").strip()
            note(_unquoted(unittest_skip.group("why")), f"{name} {row}" if row else name)
        elif GTEST_SKIP.match(line):
            # The message runs from the next line to the skip's own closing line.
            message = []
            for following in lines[index + 1:]:
                if following.startswith("[  SKIPPED ]") or following.startswith("[       OK ]"):
                    break
                message.append(following.strip())
            note(" ".join(part for part in message if part), name)
    return grouped


def failed(failed_log):
    """The cases LastTestsFailed.log's text names ("N:case" lines), in its order."""
    return [line.split(":", 1)[1] for line in failed_log.splitlines() if ":" in line]


def _read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def main(arguments):
    if len(arguments) != 2 or arguments[0] not in ("skipped", "failed"):
        print(__doc__, file=sys.stderr)
        return 2
    temporary = os.path.join(arguments[1], "Testing", "Temporary")
    if arguments[0] == "skipped":
        grouped = skips(_read(os.path.join(temporary, "LastTest.log")))
        if grouped:
            count = sum(len(cases) for cases in grouped.values())
            print(f"Skipped here: {count} case{'s' if count != 1 else ''}, for {len(grouped)} "
                  f"reason{'s' if len(grouped) != 1 else ''}")
            for reason, cases in sorted(grouped.items(), key=lambda item: -len(item[1])):
                print(f"  {reason} ({len(cases)}):")
                print("".join(f"    {case}\n" for case in cases), end="")
    else:
        print("".join(f"{case}\n" for case in failed(_read(os.path.join(temporary, "LastTestsFailed.log")))),
              end="")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
