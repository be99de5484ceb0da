"""An https server on 127.0.0.1 for the redeem road tests.

Prints "port N" once it listens, then one JSON line per request it received. Requests to a path
named with --redirect get that redirect; all others get the --answer.
"""
import argparse
import http.server
import json
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--answer", nargs=2, metavar=("STATUS", "BODY"), default=["200", "{}"])
    parser.add_argument("--redirect", nargs=3, action="append", default=[],
                        metavar=("PATH", "STATUS", "LOCATION"))
    options = parser.parse_args()
    redirects = {path: (int(status), location) for path, status, location in options.redirect}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            print(json.dumps({"method": "POST", "path": self.path, "body": body.decode("utf-8", "replace")}),
                  flush=True)
            if self.path in redirects:
                status, location = redirects[self.path]
                self.send_response(status)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                # One request a connection: a kept-alive connection that this server's single accepting
                # thread is slow to serve under load makes the client resend, which is not what is tested.
                self.send_header("Connection", "close")
            else:
                status, text = options.answer
                payload = text.encode("utf-8")
                self.send_response(int(status))
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(payload)))
                self.send_header("Connection", "close")
            self.end_headers()
            if self.path not in redirects:
                self.wfile.write(payload)

        def log_message(self, *arguments):
            pass

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # refused handshakes are expected here

    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
