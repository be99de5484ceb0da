"""A listener on 127.0.0.1 for the test servers that speak TLS by hand, and their TLS context."""
import socket
import ssl
import threading


def server_tls(certificate, key):
    """The server side of TLS with a PEM chain and its key."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


class LoopbackListener:
    """Context manager: listens on 127.0.0.1 at a port the kernel hands out (so no other test holds it) and
    serves each connection on a thread of its own with _serve. Leaving closes the listener and every connection
    still open; _stopping is set then."""

    def __init__(self):
        self._stopping = threading.Event()
        self._connections = []

    def __enter__(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self._stopping.set()
        self._listener.close()
        for connection in self._connections:
            try:
                connection.close()
            except OSError:
                pass
        return False

    def _accept(self):
        while not self._stopping.is_set():
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            self._connections.append(connection)
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        raise NotImplementedError
