"""The development service against its running process: the computers page, the one-time tokens of its
links (single use, expiry, unknown tokens), bad bodies, and that it listens on 127.0.0.1 only; and its
token book on a clock the test moves."""
import concurrent.futures
import errno
import html.parser
import json
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

from peers.devservice import DevService
from peers.paths import DEVSERVICE as SERVER
from token_book import REMEMBER_SECONDS, Redeemed, Refused, TokenBook

LINK = re.compile(r"quenlark://connect\?t=([A-Za-z0-9_-]{32})")
HOSTILE_NAME = "<script>alert(\"x\")</script> & '李工' <b>"
COMPUTERS = [
    {"name": "办公室电脑", "host": "10.0.0.5", "port": 3390, "username": "corp\\wang", "password": "pa ss,词"},
    {"name": HOSTILE_NAME, "host": "127.0.0.1", "username": "demo", "password": "s3cret-Pw"},
]
CJK = re.compile(r"[\u4e00-\u9fff]")


class PageReader(html.parser.HTMLParser):
    """The title, the table rows' cell texts and the links with their texts."""

    def __init__(self):
        super().__init__()
        self.title, self.rows, self.links = "", [], []
        self._in = None

    def handle_starttag(self, tag, attrs):
        if tag == "title":
            self._in = "title"
        elif tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.rows[-1].append("")
        elif tag == "a":
            self.links.append([dict(attrs).get("href"), ""])
            self._in = "a"

    def handle_endtag(self, tag):
        if tag in ("title", "a"):
            self._in = None

    def handle_data(self, data):
        if self._in == "title":
            self.title += data
        elif self._in == "a":
            self.links[-1][1] += data
        if self.rows and self.rows[-1]:
            self.rows[-1][-1] += data


def read_page(service):
    status, headers, body = service.request("GET", "/")
    assert status == 200, status
    assert headers["Content-Type"] == "text/html; charset=utf-8", headers["Content-Type"]
    reader = PageReader()
    reader.feed(body.decode("utf-8"))
    return reader, body.decode("utf-8")


def expected_details(computer):
    return {"host": computer["host"], "username": computer["username"], "password": computer["password"],
            "port": computer.get("port", 3389), "name": computer.get("name", computer["host"])}


class ServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = cls.enterClassContext(DevService(COMPUTERS))

    def test_page_lists_every_computer_with_its_own_fresh_link(self):
        page, _ = read_page(self.service)
        self.assertEqual(page.title, "我的电脑")
        self.assertEqual([text for _, text in page.links], ["连接", "连接"])
        tokens = [LINK.fullmatch(href).group(1) for href, _ in page.links]
        again, _ = read_page(self.service)
        tokens_again = [LINK.fullmatch(href).group(1) for href, _ in again.links]
        self.assertEqual(len(set(tokens + tokens_again)), 4, "every page load mints new tokens")
        # Each link redeems to the computer of its own row.
        for computer, token in zip(COMPUTERS, tokens):
            self.assertEqual(self.service.redeem(token), (200, expected_details(computer)))

    def test_page_escapes_names_and_never_shows_passwords(self):
        page, text = read_page(self.service)
        self.assertNotIn("<script>", text)
        self.assertNotIn("<b>", text)
        self.assertIn("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#x27;李工&#x27; &lt;b&gt;", text)
        # The browser shows the name exactly as configured.
        self.assertEqual([row[0] for row in page.rows[1:]], ["办公室电脑", HOSTILE_NAME])
        for computer in COMPUTERS:
            self.assertNotIn(computer["password"], text)
            self.assertNotIn(json.dumps(computer["password"]), text)

    def test_token_is_single_use(self):
        token = self.service.mint(0)["token"]
        self.assertEqual(self.service.redeem(token), (200, expected_details(COMPUTERS[0])))
        status, answer = self.service.redeem(token)
        self.assertEqual(status, 403)
        self.assertEqual(list(answer), ["error"])
        self.assertRegex(answer["error"], CJK)
        self.assertEqual(self.service.redeem(token)[0], 403)

    def test_concurrent_redeems_of_one_token_succeed_once(self):
        token = self.service.mint(1)["token"]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            statuses = sorted(status for status, _ in pool.map(self.service.redeem, [token] * 8))
        self.assertEqual(statuses, [200] + [403] * 7)

    def test_tokens_never_minted_are_refused(self):
        minted = self.service.mint(0)["token"]
        changed = minted[:-1] + ("A" if minted[-1] != "A" else "B")
        cases = [
            ("well formed but unknown", "A" * 32),
            ("one character changed", changed),
            ("minted one with a space", minted + " "),
            ("prefix of a minted one", minted[:16]),
            ("empty", ""),
            ("not of the alphabet", "连接" * 16),
        ]
        for label, token in cases:
            with self.subTest(label):
                status, answer = self.service.redeem(token)
                self.assertEqual(status, 403)
                self.assertRegex(answer["error"], CJK)
        # None of those spent the real token.
        self.assertEqual(self.service.redeem(minted)[0], 200)

    def test_bodies_that_are_not_a_token_object_get_400(self):
        cases = [
            ("empty", b""),
            ("not JSON", b"token=abc"),
            ("truncated", b'{"token": "abc'),
            ("array", b'["abc"]'),
            ("string", b'"abc"'),
            ("no token", b'{"t": "abc"}'),
            ("number token", b'{"token": 5}'),
            ("null token", b'{"token": null}'),
            ("nested token", b'{"token": {"value": "abc"}}'),
            ("not UTF-8", b'{"token": "\xff\xfe"}'),
            ("too large", b'{"token": "' + b"a" * 70000 + b'"}'),
        ]
        token = self.service.mint(0)["token"]
        for label, body in cases:
            with self.subTest(label):
                status, headers, answer = self.service.request(
                    "POST", "/api/connect/redeem", body, {"Content-Type": "application/json"})
                self.assertEqual(status, 400)
                self.assertTrue(headers["Content-Type"].startswith("application/json"))
                self.assertRegex(json.loads(answer)["error"], CJK)
        self.assertEqual(self.service.redeem(token)[0], 200, "bad bodies spend no token")

    def test_body_without_length_gets_400(self):
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=10) as connection:
            connection.sendall(b"POST /api/connect/redeem HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               b"Content-Type: application/json\r\nConnection: close\r\n\r\n")
            answer = b""
            while chunk := connection.recv(4096):
                answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer[:40])

    def test_mint_gives_a_link_of_the_computer_valid_for_a_minute(self):
        minted = self.service.mint(1)
        self.assertEqual(minted["link"], "quenlark://connect?t=" + minted["token"])
        self.assertRegex(minted["link"], LINK)
        self.assertEqual((minted["computer"], minted["name"], minted["expires_in"]), (1, HOSTILE_NAME, 60))
        self.assertEqual(self.service.redeem(minted["token"]), (200, expected_details(COMPUTERS[1])))
        for query in ["computer=2", "computer=-1", "computer=x", "computer=", "computer=0&computer=1",
                      "computer=%D9%A1"]:
            with self.subTest(query):
                status, _, answer = self.service.request("GET", "/api/dev/mint?" + query)
                self.assertEqual(status, 400)
                self.assertIn("error", json.loads(answer))

    def test_other_methods_and_paths(self):
        cases = [("GET", "/api/connect/redeem", 405), ("POST", "/", 404), ("GET", "/api/connect", 404),
                 ("POST", "/api/connect/redeem/", 404)]
        for method, path, expected in cases:
            with self.subTest(f"{method} {path}"):
                status, _, _ = self.service.request(method, path, b"{}" if method == "POST" else None)
                self.assertEqual(status, expected)

    def test_listens_on_127_0_0_1_only(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
            probe.settimeout(5)
            self.assertEqual(probe.connect_ex(("127.0.0.2", self.service.port)), errno.ECONNREFUSED)
        if socket.has_ipv6:
            with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as probe:
                probe.settimeout(5)
                # Refused, or no IPv6 loopback at all: either way nothing answers there.
                self.assertNotEqual(probe.connect_ex(("::1", self.service.port)), 0)
        # The kernel's table of listening sockets names 127.0.0.1 (0100007F) for this port.
        with open("/proc/net/tcp") as table:
            listening = [line.split()[1] for line in table.readlines()[1:] if line.split()[3] == "0A"]
        self.assertIn(f"0100007F:{self.service.port:04X}", listening)
        self.assertNotIn(f"00000000:{self.service.port:04X}", listening)


class ExpiryTest(unittest.TestCase):
    # Short, so the test barely waits for it to pass; the book itself is tested on a moved clock below.
    LIFETIME = 0.05

    def test_expired_links_are_refused_over_http_and_told_apart_from_used_ones(self):
        with DevService(COMPUTERS) as lasting:
            used = lasting.mint(0)["token"]
            lasting.redeem(used)
            used_answer = lasting.redeem(used)[1]
        with DevService(COMPUTERS, token_lifetime=self.LIFETIME) as service:
            page, _ = read_page(service)
            from_page = LINK.fullmatch(page.links[0][0]).group(1)
            minted = service.mint(1)
            self.assertEqual(minted["expires_in"], self.LIFETIME)
            time.sleep(self.LIFETIME * 2)
            for token in (from_page, minted["token"]):
                status, answer = service.redeem(token)
                self.assertEqual(status, 403)
                self.assertRegex(answer["error"], CJK)
                self.assertNotEqual(answer, used_answer, "expired is told apart from used")
                self.assertEqual(service.redeem(token)[0], 403)


class FakeClock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class TokenBookTest(unittest.TestCase):
    """The book's lifetimes on a clock the test moves, so no test waits for one to pass."""

    LIFETIME = 60

    def setUp(self):
        self.clock = FakeClock()
        self.book = TokenBook(self.LIFETIME, clock=self.clock)

    def test_a_token_redeems_once_within_its_lifetime(self):
        cases = [("at once", 0, Redeemed(3)), ("just before the end", self.LIFETIME - 0.001, Redeemed(3)),
                 ("at the end", self.LIFETIME, Refused("expired")), ("long after", 3 * self.LIFETIME, Refused("expired"))]
        for label, later, first in cases:
            with self.subTest(label):
                token = self.book.mint(3)
                self.clock.now += later
                self.assertEqual(self.book.redeem(token), first)
                # Redeemed or expired, it is spent: a second click is told "used".
                self.assertEqual(self.book.redeem(token), Refused("used"))

    def test_tokens_are_distinct_and_of_their_own_computer(self):
        tokens = [self.book.mint(index % 2) for index in range(6)]
        self.assertEqual(len(set(tokens)), 6)
        self.assertTrue(all(LINK.fullmatch("quenlark://connect?t=" + token) for token in tokens))
        self.assertEqual([self.book.redeem(token) for token in tokens], [Redeemed(index % 2) for index in range(6)])
        self.assertEqual(self.book.redeem("A" * 32), Refused("unknown"))

    def test_old_tokens_are_forgotten_an_hour_after_their_end(self):
        spent, expired = self.book.mint(0), self.book.mint(1)
        self.book.redeem(spent)
        self.clock.now += self.LIFETIME + REMEMBER_SECONDS - 1
        self.book.mint(0)  # minting is when the book forgets
        self.assertEqual(self.book.redeem(spent), Refused("used"))
        self.clock.now += 1
        fresh = self.book.mint(0)
        self.assertEqual(self.book.redeem(spent), Refused("unknown"))
        self.assertEqual(self.book.redeem(expired), Refused("unknown"))
        # New links still work after old ones expired.
        self.assertEqual(self.book.redeem(fresh), Redeemed(0))


class ProcessTest(unittest.TestCase):
    def test_output_names_no_password_or_token_and_sigterm_ends_cleanly(self):
        with DevService(COMPUTERS) as service:
            tokens = [service.mint(index)["token"] for index in range(len(COMPUTERS))]
            page, _ = read_page(service)
            tokens += [LINK.fullmatch(href).group(1) for href, _ in page.links]
            for token in tokens:
                self.assertEqual(service.redeem(token)[0], 200)
                service.redeem(token)
            service.request("POST", "/api/connect/redeem", b"{bad")
            self.assertEqual(service.stop(), 0)
            output = service.stdout + service.stderr
            self.assertIn("POST /api/connect/redeem 200", output, "requests are logged")
            for secret in [computer["password"] for computer in COMPUTERS] + tokens:
                self.assertNotIn(secret, output)

    def test_bad_configuration_is_refused_with_a_reason(self):
        cases = [
            ("missing file", None, "cannot read"),
            ("not JSON", "{computers", "not valid JSON"),
            ("no list", '{"computers": {}}', '"computers"'),
            ("empty list", '{"computers": []}', "empty"),
            ("no password", '{"computers": [{"host": "h", "username": "u"}]}', '"password"'),
            ("port as text", '{"computers": [{"host": "h", "username": "u", "password": "p", "port": "3389"}]}',
             '"port"'),
            ("port true", '{"computers": [{"host": "h", "username": "u", "password": "p", "port": true}]}',
             '"port"'),
            ("port too big", '{"computers": [{"host": "h", "username": "u", "password": "p", "port": 65536}]}',
             '"port"'),
            ("certificate a number", '{"computers": [{"host": "h", "username": "u", "password": "p", '
             '"certSha256": 5}]}', '"certSha256"'),
            ("no certificates", '{"computers": [{"host": "h", "username": "u", "password": "p", '
             '"certSha256": []}]}', '"certSha256"'),
            ("certificate list with a number", '{"computers": [{"host": "h", "username": "u", "password": "p", '
             '"certSha256": ["ab", 5]}]}', '"certSha256"'),
        ]
        with tempfile.TemporaryDirectory() as folder:
            config, port_file = os.path.join(folder, "computers.json"), os.path.join(folder, "port")
            for label, content, reason in cases:
                with self.subTest(label):
                    if os.path.exists(config):
                        os.remove(config)
                    if content is not None:
                        with open(config, "w") as file:
                            file.write(content)
                    run = subprocess.run(["/usr/bin/python3", SERVER, "--config", config, "--port", "0",
                                          "--port-file", port_file], capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, 2)
                    self.assertIn(reason, run.stderr)
                    self.assertFalse(os.path.exists(port_file))

    def test_a_computer_with_a_known_certificate_is_vouched_for_and_the_others_as_before(self):
        one = "0F:1E:" + "AB:" * 29 + "FF"
        rotated = ["ab" * 32, "CD" * 32]
        computers = [dict(COMPUTERS[0], certSha256=one), dict(COMPUTERS[1], certSha256=rotated), COMPUTERS[0]]
        with DevService(computers) as service:
            for index, fingerprints in enumerate([[one], rotated, None]):
                with self.subTest(computer=index):
                    status, answer = service.redeem(service.mint(index)["token"])
                    expected = expected_details(computers[index])
                    if fingerprints is not None:
                        expected["certSha256"] = fingerprints
                    self.assertEqual((status, answer), (200, expected))
            self.assertIn("computer 0, certificate vouched for", service.stdout)
            self.assertRegex(service.stdout, r"computer 2\n")

    def test_fixed_port_that_is_taken_is_reported(self):
        with DevService(COMPUTERS) as running, tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "computers.json")
            with open(config, "w") as file:
                json.dump({"computers": COMPUTERS}, file)
            run = subprocess.run(["/usr/bin/python3", SERVER, "--config", config, "--port", str(running.port)],
                                 capture_output=True, text=True, timeout=30)
            self.assertEqual(run.returncode, 1)
            self.assertIn(f"127.0.0.1:{running.port}", run.stderr)


if __name__ == "__main__":
    unittest.main()
