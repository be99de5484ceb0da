"""A silent network loss between a client and its server: nft DROP rules for one TCP port, so packets vanish
without a reset, as on a network that went away. Only ever in a network namespace of the caller's own (the
rules would hold for the whole machine otherwise), which is checked before any rule is made."""
import os
import subprocess

from peers import namespace

NFT = "/usr/sbin/nft"


class NetworkLoss:
    """Context manager: drop(), then restore() (also on leaving) the TCP traffic to and from port."""

    def __init__(self, port):
        self.port = port
        self.table = f"quenlark_loss_{port}"
        self.dropping = False

    def __enter__(self):
        host = os.environ.get(namespace.HOST_NETWORK)
        if not namespace.inside() or host is None or host == namespace.own_network():
            raise RuntimeError("a network loss is made only inside a network namespace of the test's own")
        return self

    def __exit__(self, *exc):
        if self.dropping:
            self.restore()
        return False

    def drop(self):
        rules = (f"table inet {self.table} {{\n"
                 f"  chain input {{ type filter hook input priority 0; tcp dport {self.port} drop; "
                 f"tcp sport {self.port} drop; }}\n"
                 f"}}\n")
        subprocess.run([NFT, "-f", "-"], input=rules.encode(), check=True)
        self.dropping = True

    def restore(self):
        subprocess.run([NFT, "delete", "table", "inet", self.table], check=True)
        self.dropping = False
