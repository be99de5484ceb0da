"""One-time connection tokens: minted for one computer, redeemed once, dead after their lifetime."""

import secrets
import threading
import time
from dataclasses import dataclass

# 24 random bytes in URL-safe base64 are exactly 32 characters of a-z A-Z 0-9 - _, with no padding.
TOKEN_BYTES = 24

# Spent and expired tokens are remembered this long past their expiry, so a second click on an old
# link is told "used" or "expired" rather than "unknown"; after that they are forgotten.
REMEMBER_SECONDS = 3600


@dataclass
class Redeemed:
    computer: int


@dataclass
class Refused:
    reason: str  # "unknown", "used" or "expired"


@dataclass
class _Entry:
    computer: int
    expires_at: float
    spent: bool = False


class TokenBook:
    """Thread-safe: the HTTP server answers each request on a thread of its own."""

    def __init__(self, lifetime_seconds, clock=time.monotonic):
        self.lifetime_seconds = lifetime_seconds
        self._clock = clock
        self._entries = {}
        self._lock = threading.Lock()

    def mint(self, computer):
        """A fresh token for the computer at that index of the list."""
        with self._lock:
            now = self._clock()
            self._forget_old(now)
            token = secrets.token_urlsafe(TOKEN_BYTES)
            while token in self._entries:
                token = secrets.token_urlsafe(TOKEN_BYTES)
            self._entries[token] = _Entry(computer, now + self.lifetime_seconds)
            return token

    def redeem(self, token):
        """Redeemed(computer) the first time within the lifetime; Refused(reason) otherwise."""
        with self._lock:
            now = self._clock()
            entry = self._entries.get(token)
            if entry is None:
                return Refused("unknown")
            if entry.spent:
                return Refused("used")
            # An expired token is spent too: it can never be redeemed later.
            entry.spent = True
            if now >= entry.expires_at:
                return Refused("expired")
            return Redeemed(entry.computer)

    def _forget_old(self, now):
        old = [token for token, entry in self._entries.items()
               if now >= entry.expires_at + REMEMBER_SECONDS]
        for token in old:
            del self._entries[token]
