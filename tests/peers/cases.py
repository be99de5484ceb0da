"""The end-to-end cases one at a time, as CTest runs them: each case is a CTest test of its own, so a case that
skips shows as skipped there, and not as a module that passed.

  python3 -m peers.cases --list MODULE...   the cases of the modules, one "MODULE.Class.case" a line, followed
                                            by " namespace" for a case that runs in a namespace of its own
  python3 -m peers.cases MODULE.Class.case  runs the case; exit status 0 passed, 77 skipped, 1 failed

Run from tests/e2e with tests/ on PYTHONPATH (CTest does both). A module whose cases run in a network namespace of
their own (namespace.load_tests_running) gets the same here: as root the case runs again inside one, and its
status comes back from there.
"""
import importlib
import sys
import unittest

from peers import namespace

SKIPPED = 77


def own_namespace_of(module):
    load_tests = getattr(module, "load_tests", None)
    return getattr(load_tests, "own_namespace", None)


def classes_of(module):
    """The TestCase classes a run of the whole module would take cases from."""
    own = own_namespace_of(module)
    if own is not None:
        return [own.test_class]
    return [value for value in vars(module).values()
            if isinstance(value, type) and issubclass(value, unittest.TestCase) and value.__module__ == module.__name__]


def case_lines(module_name):
    module = importlib.import_module(module_name)
    loader = unittest.TestLoader()
    mark = " namespace" if own_namespace_of(module) is not None else ""
    return [f"{module_name}.{test_class.__name__}.{name}{mark}"
            for test_class in classes_of(module) for name in loader.getTestCaseNames(test_class)]


def run_case(dotted):
    module_name, class_name, case_name = dotted.split(".")
    module = importlib.import_module(module_name)
    own = own_namespace_of(module)
    if own is not None and namespace.should_enter():
        reason = own.cannot_run()
        if reason:
            print(f"{case_name} ({dotted}) ... skipped {reason!r}")
            return SKIPPED
        return own.run([sys.executable, "-m", "peers.cases", dotted])
    suite = unittest.TestSuite([getattr(module, class_name)(case_name)])
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    if result.failures or result.errors or result.unexpectedSuccesses:
        return 1
    # A case of which only some rows (subtests) could run is reported skipped too: what did not run must show.
    if result.skipped:
        for skipped, reason in result.skipped:
            print(f"skipped: {skipped}: {reason}")
        return SKIPPED
    return 0


def main(arguments):
    if arguments[:1] == ["--list"]:
        for module_name in arguments[1:]:
            print("\n".join(case_lines(module_name)))
        return 0
    if len(arguments) != 1 or arguments[0].count(".") != 2:
        print(__doc__, file=sys.stderr)
        return 2
    return run_case(arguments[0])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
