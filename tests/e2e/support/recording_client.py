"""What the end-to-end tests share about the recording client (tests/support/programs/recording_client.cpp)
and the client start it records."""
import os

from support.desktop import TEST_PROGRAMS

RECORDING_CLIENT = os.path.join(TEST_PROGRAMS, "recording_client")
PROXIES = ["http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"]
# The fixed client options after the window size, in their order.
FIXED_OPTIONS = ["/smart-sizing", "/network:lan", "/gfx:AVC420", "/sound", "/clipboard", "+multitransport",
                 "/sec:nla", "/cert:ignore", "+auto-reconnect", "/auto-reconnect-max-retries:15", "/log-level:WARN"]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def nul_separated(path):
    """A record of NUL-terminated entries (argv, environment) as strings."""
    parts = read_bytes(path).split(b"\0")
    assert parts[-1] == b"", "record does not end with NUL"
    return [part.decode("utf-8", "surrogateescape") for part in parts[:-1]]
