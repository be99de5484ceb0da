"""The list of computers the development service offers, read from a small JSON file."""

import json
from dataclasses import dataclass


@dataclass
class Computer:
    host: str
    port: int
    username: str
    password: str
    name: str


class ConfigError(Exception):
    pass


def load_computers(path):
    """The computers of the file: {"computers": [{"host", "port", "username", "password", "name"}, ...]}.

    port is optional (3389), name is optional (the host). Raises ConfigError with a readable reason.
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
    return Computer(item["host"], port, item["username"], item["password"], name)
