"""An impostor at an RDP computer's address on loopback: it answers the client's connection request as an
NLA server would, ends the TLS with a certificate of its own, and records what the client sends before the
TLS and in it (the first CredSSP message, which carries the NTLM negotiation when the client trusts it)."""
import dataclasses
import select
import ssl
import tempfile
import threading

from peers.loopback_listener import LoopbackListener, server_tls
from peers.rdp_server import make_certificate

# X.224 connection confirm with an RDP negotiation response that selects CredSSP (PROTOCOL_HYBRID): the
# client goes on with TLS, then NLA.
CONNECTION_CONFIRM = bytes([0x03, 0x00, 0x00, 0x13,  # TPKT, 19 bytes
                            0x0E, 0xD0, 0x00, 0x00, 0x12, 0x34, 0x00,  # X.224 CC
                            0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00])  # selected protocol 2
NTLM_SIGNATURE = b"NTLMSSP\x00"


@dataclasses.dataclass
class Received:
    """One connection: the bytes before the TLS (the connection request with its cookie), whether the TLS
    handshake completed, and the bytes that came inside it."""
    before_tls: bytes = b""
    tls_completed: bool = False
    in_tls: bytes = b""

    def ntlm_messages(self):
        return self.in_tls.count(NTLM_SIGNATURE) + self.before_tls.count(NTLM_SIGNATURE)


def read_tpkt(connection):
    """One TPKT packet (header and body), or what came before the connection closed."""
    data = b""
    while len(data) < 4 or len(data) < int.from_bytes(data[2:4], "big"):
        chunk = connection.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


class RdpImpostor(LoopbackListener):
    """Context manager: listens on 127.0.0.1 (a port the kernel hands out); received lists one Received per
    connection, in order. It never answers inside the TLS: once the client has sent its first message there
    (or after wait seconds) the connection is closed."""

    def __init__(self, wait=10):
        super().__init__()
        self.wait = wait
        self.received = []
        self._lock = threading.Lock()

    def __enter__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="quenlark-impostor-")
        self._tls = server_tls(*make_certificate(self._folder.name, "impostor"))
        return super().__enter__()

    def __exit__(self, *exc):
        super().__exit__(*exc)
        self._folder.cleanup()
        return False

    def snapshot(self):
        with self._lock:
            return [dataclasses.replace(item) for item in self.received]

    def _serve(self, connection):
        record = Received()
        with self._lock:
            self.received.append(record)
        connection.settimeout(self.wait)
        try:
            request = read_tpkt(connection)
            with self._lock:
                record.before_tls = request
            if not request:
                return
            connection.sendall(CONNECTION_CONFIRM)
            connection = self._tls.wrap_socket(connection, server_side=True)
            with self._lock:
                record.tls_completed = True
            # What the client sends first inside the TLS, with whatever follows at once.
            readable, _, _ = select.select([connection], [], [], self.wait)
            while readable:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                with self._lock:
                    record.in_tls += chunk
                readable, _, _ = select.select([connection], [], [], 0.5)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                connection.close()
            except OSError:
                pass
