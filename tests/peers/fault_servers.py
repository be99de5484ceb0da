"""Misbehaving HTTP and HTTPS servers on 127.0.0.1 for the fault tests, and the certificates they
present (a test CA, a certificate it signed, an expired one it signed, a self-signed one)."""
import dataclasses
import json
import os
import shutil
import socket
import ssl
import struct
import subprocess
import time

from peers.loopback_listener import LoopbackListener, server_tls


@dataclasses.dataclass
class Request:
    method: str
    path: str
    headers: dict
    body: bytes


def read_request(connection):
    """The request on connection (headers and a Content-Length body), or None when it closed first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    method, path = lines[0].split(" ")[:2]
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        body += chunk
    return Request(method, path, headers, body)


def response_head(status, length=None, extra=""):
    head = f"HTTP/1.1 {status} Fault\r\nContent-Type: application/json\r\nConnection: close\r\n{extra}"
    if length is not None:
        head += f"Content-Length: {length}\r\n"
    return (head + "\r\n").encode()


# ---- Behaviours: each takes the connection, the request and the server's stop event -------------

def answering(status, body, extra=""):
    def behave(connection, request, stopping):
        connection.sendall(response_head(status, len(body), extra) + body)
    return behave


def json_bytes(value):
    """value as the UTF-8 JSON a service sends."""
    return json.dumps(value, ensure_ascii=False).encode("utf-8")


def redirecting(status, location):
    return answering(status, b"", f"Location: {location}\r\n")


def silent(connection, request, stopping):
    stopping.wait()


def dripping(interval):
    """Announces a long body and sends one byte of it every interval seconds, never finishing."""
    def behave(connection, request, stopping):
        connection.sendall(response_head(200, 1_000_000))
        while not stopping.wait(interval):
            connection.sendall(b" ")
    return behave


def reset_mid_answer(connection, request, stopping):
    """Sends the head and part of the body, then resets the connection (RST, not FIN)."""
    connection.sendall(response_head(200, 400) + b'{"host": "127.0.0.1", "username": "some')
    time.sleep(0.2)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def flooding(connection, request, stopping):
    """An answer without a length that never ends, sent as fast as the reader takes it."""
    connection.sendall(response_head(200))
    chunk = b" " * 65536
    while not stopping.is_set():
        connection.sendall(chunk)


class FaultServer(LoopbackListener):
    """A server on 127.0.0.1 that answers every request with behaviour; context manager. With a
    certificate (a PEM chain and its key) it speaks TLS. requests holds what it received."""

    def __init__(self, behaviour, certificate=None):
        super().__init__()
        self.behaviour = behaviour
        self.requests = []
        self._tls = server_tls(*certificate) if certificate is not None else None

    @property
    def base(self):
        return f"{'https' if self._tls else 'http'}://127.0.0.1:{self.port}"

    def _serve(self, connection):
        try:
            # A small write after another (the TLS session tickets after the handshake, say) would
            # otherwise wait for the client's delayed acknowledgement, about 40 ms that no real server adds.
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if self._tls is not None:
                connection = self._tls.wrap_socket(connection, server_side=True)
                self._connections.append(connection)
            request = read_request(connection)
            if request is None:
                return
            self.requests.append(request)
            self.behaviour(connection, request, self._stopping)
        except (OSError, ssl.SSLError):
            pass
        finally:
            try:
                connection.close()
            except OSError:
                pass


# ---- Certificates -----------------------------------------------------------------------------

CA_CONFIG = """[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
"""


class Certificates:
    """Made with openssl in folder: a test CA (trust_folder holds it, hashed as OpenSSL looks certificates
    up), and for 127.0.0.1 a certificate the CA signed (valid), one it signed that expired in 2020
    (expired) and a self-signed one (self_signed). Each is a (certificate, key) pair of paths."""

    def __init__(self, folder):
        self.folder = folder

        def run(*arguments):
            subprocess.run(["openssl", *arguments], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        with open(os.path.join(folder, "ca.cnf"), "w") as f:
            f.write(CA_CONFIG)
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("01\n")
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Quenlark fault test CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
        run("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "server.csr",
            "-out", "valid.pem", "-days", "2")
        run("ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "server.csr",
            "-out", "expired.pem", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z")
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1")
        self.trust_folder = os.path.join(folder, "trust")
        os.makedirs(self.trust_folder)
        shutil.copy(os.path.join(folder, "ca.pem"), self.trust_folder)
        run("rehash", self.trust_folder)

        def pair(certificate, key):
            return os.path.join(folder, certificate), os.path.join(folder, key)

        self.valid = pair("valid.pem", "server.key")
        self.expired = pair("expired.pem", "server.key")
        self.self_signed = pair("self.pem", "self.key")


def trusting(trust_folder, command):
    """command run in a mount namespace of its own whose system certificate folder holds only the
    test CA: Qt reads trusted certificates from that folder and from no environment variable. The
    process keeps its id (the shell execs), so its notices are found by the same pid."""
    script = 'mount --bind "$1" /etc/ssl/certs && shift && exec "$@"'
    return ["/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
            trust_folder, *command]
