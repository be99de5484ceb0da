"""The list of computers the development service offers, read from a small JSON file."""

import json
from dataclasses import dataclass, field


@dataclass
class Computer:
    host: str
    port: int
    username: str
    password: str
    name: str
    # SHA-256 fingerprints of the certificates the computer presents; empty: the service vouches for none.
    cert_sha256: list = field(default_factory=list)


class ConfigError(Exception):
    pass


def load_computers(path):
    """The computers of the file: {"computers": [{"host", "port", "username", "password", "name",
    "certSha256"}, ...]}.

    port is optional (3389), name is optional (the host), certSha256 is optional: the fingerprint of the
    computer's certificate, or a list of them (its certificate and the successor during a rotation), sent as
    written. Raises ConfigError with a readable reason.
    """
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
    except OSError as error:
        raise ConfigError(f"cannot read {path}: {error.strerror}") from None
    except (ValueError, UnicodeDecodeError) as error:
        raise ConfigError(f"{path} is not valid JSON: {error}") from None
    if not isinstance(document, dict) or not isinstance(document.get("computers"), list):
        raise ConfigError(f'{path}: expected an object with a list "computers"')
    computers = [_computer(path, index, item) for index, item in enumerate(document["computers"])]
    if not computers:
        raise ConfigError(f'{path}: "computers" is empty')
    return computers


def _computer(path, index, item):
    where = f"{path}: computers[{index}]"
    if not isinstance(item, dict):
        raise ConfigError(f"{where} is not an object")
    for key in ("host", "username", "password"):
        if not isinstance(item.get(key), str) or not item[key]:
            raise ConfigError(f'{where}: "{key}" must be a non-empty string')
    port = item.get("port", 3389)
    # bool is an int in Python; a port of true is a mistake in the file.
    if isinstance(port, bool) or not isinstance(port, int) or not 1 <= port <= 65535:
        raise ConfigError(f'{where}: "port" must be a whole number from 1 to 65535')
    name = item.get("name", item["host"])
    if not isinstance(name, str):
        raise ConfigError(f'{where}: "name" must be a string')
    fingerprints = item.get("certSha256", [])
    if isinstance(fingerprints, str):
        fingerprints = [fingerprints]
    if not isinstance(fingerprints, list) or not all(isinstance(f, str) and f for f in fingerprints) \
            or ("certSha256" in item and not fingerprints):
        raise ConfigError(f'{where}: "certSha256" must be a fingerprint or a non-empty list of them')
    return Computer(item["host"], port, item["username"], item["password"], name, fingerprints)
