#!/usr/bin/python3
"""Development stand-in for the service's website and API, for the demo and the end-to-end tests.

Serves on 127.0.0.1 only:
  GET  /                       the 「我的电脑」 page, a fresh single-use 「连接」 link per computer
  POST /api/connect/redeem     {"token": "..."} -> 200 with the computer's details, 403 or 400 with {"error"}
  GET  /api/dev/mint?computer=N   development only: a fresh link for computer N (from 0) as JSON

Not shipped. Never logs passwords or tokens.
"""

import argparse
import json
import os
import re
import signal
import sys
import tempfile
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from computers import ConfigError, load_computers
from my_computers_page import render_page
from token_book import Redeemed, TokenBook

LINK_SCHEME = "quenlark"
MAX_BODY_BYTES = 64 * 1024
DRAIN_LIMIT_BYTES = 1024 * 1024

REFUSALS = {
    "unknown": "连接链接无效，请回网站重新点「连接」。",
    "used": "这个连接链接已经用过了，请回网站重新点「连接」。",
    "expired": "连接链接已过期，请回网站重新点「连接」。",
}
BAD_REQUEST = "请求内容不正确。"


def connection_link(token):
    return f"{LINK_SCHEME}://connect?t={token}"


class Handler(BaseHTTPRequestHandler):
    server_version = "QuenlarkDevService/1"
    protocol_version = "HTTP/1.1"
    # The head and the body go out in two writes: without TCP_NODELAY the body waits for the client's
    # delayed acknowledgement of the head.
    disable_nagle_algorithm = True

    # The server object carries computers and tokens (see serve()).

    def do_GET(self):
        url = urlsplit(self.path)
        if url.path == "/":
            self._page()
        elif url.path == "/api/dev/mint":
            self._mint(parse_qs(url.query, keep_blank_values=True))
        elif url.path == "/api/connect/redeem":
            self._json(HTTPStatus.METHOD_NOT_ALLOWED, {"error": BAD_REQUEST}, {"Allow": "POST"})
        else:
            self._json(HTTPStatus.NOT_FOUND, {"error": "没有这个地址。"})

    def do_POST(self):
        if urlsplit(self.path).path != "/api/connect/redeem":
            self._json(HTTPStatus.NOT_FOUND, {"error": "没有这个地址。"})
            return
        token = self._token_from_body()
        if token is None:
            self._json(HTTPStatus.BAD_REQUEST, {"error": BAD_REQUEST})
            return
        outcome = self.server.tokens.redeem(token)
        if not isinstance(outcome, Redeemed):
            self._json(HTTPStatus.FORBIDDEN, {"error": REFUSALS[outcome.reason]}, note=outcome.reason)
            return
        computer = self.server.computers[outcome.computer]
        details = {"host": computer.host, "username": computer.username, "password": computer.password,
                   "port": computer.port, "name": computer.name}
        # Only a computer whose certificate is known is vouched for; the others get the answer of before.
        if computer.cert_sha256:
            details["certSha256"] = computer.cert_sha256
        note = f"computer {outcome.computer}" + (", certificate vouched for" if computer.cert_sha256 else "")
        self._json(HTTPStatus.OK, details, note=note)

    def _token_from_body(self):
        """The token of a body {"token": "<string>"}, or None for anything else."""
        if self.headers.get("Transfer-Encoding") is not None:
            self.close_connection = True
            return None
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            self.close_connection = True
            return None
        if length < 0 or length > DRAIN_LIMIT_BYTES:
            # The body is not read, so the connection cannot be used again.
            self.close_connection = True
            return None
        if length > MAX_BODY_BYTES:
            # Read what was sent before answering, so the client is not reset while it still sends.
            while length > 0:
                chunk = self.rfile.read(min(length, 65536))
                if not chunk:
                    break
                length -= len(chunk)
            return None
        body = self.rfile.read(length)
        try:
            document = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None
        if not isinstance(document, dict) or not isinstance(document.get("token"), str):
            return None
        return document["token"]

    def _page(self):
        computers = self.server.computers
        links = [connection_link(self.server.tokens.mint(index)) for index in range(len(computers))]
        html = render_page(computers, links, self.server.tokens.lifetime_seconds)
        self._send(HTTPStatus.OK, "text/html; charset=utf-8", html.encode("utf-8"))

    def _mint(self, query):
        values = query.get("computer", ["0"])
        count = len(self.server.computers)
        if len(values) != 1 or not re.fullmatch(r"[0-9]{1,6}", values[0]) or int(values[0]) >= count:
            self._json(HTTPStatus.BAD_REQUEST, {"error": f"computer 应是 0 到 {count - 1} 之间的编号。"})
            return
        index = int(values[0])
        token = self.server.tokens.mint(index)
        self._json(HTTPStatus.OK, {"computer": index, "name": self.server.computers[index].name,
                                   "token": token, "link": connection_link(token),
                                   "expires_in": self.server.tokens.lifetime_seconds})

    def _json(self, status, document, headers=None, note=""):
        self._note = note
        body = json.dumps(document, ensure_ascii=False).encode("utf-8")
        self._send(status, "application/json; charset=utf-8", body, headers)

    def _send(self, status, content_type, body, headers=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_request(self, code="-", size="-"):
        # Method, path without its query, status and what was decided: never a body, token or password.
        status = code.value if isinstance(code, HTTPStatus) else code
        path = urlsplit(self.path).path if isinstance(self.path, str) else "-"
        # The handler object serves every request of a kept-alive connection: take the note once.
        note, self._note = getattr(self, "_note", ""), ""
        print(f"{self.command or '-'} {path} {status}{' ' + note if note else ''}", flush=True)

    def log_message(self, format, *args):
        print("devservice: " + (format % args), file=sys.stderr, flush=True)


def write_port_file(path, port):
    """Written whole or not at all, so a script waiting for the file never reads half a number."""
    folder = os.path.dirname(os.path.abspath(path))
    descriptor, temporary = tempfile.mkstemp(dir=folder, prefix=".port-")
    with os.fdopen(descriptor, "w") as file:
        file.write(f"{port}\n")
    os.replace(temporary, path)


def positive_seconds(text):
    value = float(text)
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError("must be a positive number of seconds")
    return int(value) if value == int(value) else value


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Development stand-in for the service (127.0.0.1 only).")
    parser.add_argument("--config", required=True, help="JSON file with the list of computers")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--port-file", help="write the port to this file once listening")
    parser.add_argument("--token-lifetime", type=positive_seconds, default=60,
                        help="seconds a minted link stays valid (default 60)")
    return parser.parse_args(argv)


def main(argv):
    arguments = parse_arguments(argv)
    try:
        computers = load_computers(arguments.config)
    except ConfigError as error:
        print(f"devservice: {error}", file=sys.stderr)
        return 2
    try:
        server = ThreadingHTTPServer(("127.0.0.1", arguments.port), Handler)
    except OSError as error:
        print(f"devservice: cannot listen on 127.0.0.1:{arguments.port}: {error.strerror}", file=sys.stderr)
        return 1
    server.daemon_threads = True
    server.computers = computers
    server.tokens = TokenBook(arguments.token_lifetime)
    port = server.server_address[1]

    def stop(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, stop)
    if arguments.port_file:
        write_port_file(arguments.port_file, port)
    print(f"devservice: listening on http://127.0.0.1:{port}/ with {len(computers)} computer(s)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
