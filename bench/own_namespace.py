"""The benchmarks that run desktops, clients and a service do it in a network namespace of their own with nothing
but loopback, and a PID namespace that ends every process they started: the script runs itself again inside one."""
import os
import sys

from peers import namespace


def enter_own_namespace():
    """Outside, as root: runs this benchmark again, with the same arguments, inside a namespace of its own and
    exits with its status. Inside: brings up loopback and returns."""
    if namespace.inside():
        namespace.bring_up_loopback()
        return
    if os.geteuid() != 0:
        sys.exit("needs root, for a network namespace of its own")
    sys.exit(namespace.run_in_own_namespace([sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]]))
