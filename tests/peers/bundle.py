"""Copies of the built bundle for a test of its own: another Info.json, another sdl-freerdp."""
import json
import os
import shutil

from peers.paths import BUILD


def make_test_bundle(directory, client=None, info=None, build=BUILD):
    """Copies build's bundle into directory (lib/quenlark layout); client, when given, is installed as
    sdl-freerdp; info, when given, replaces Info.json (None values leave the key out). Returns the path
    of the copied launcher. The copy lives as long as directory: give a folder the test removes."""
    target = os.path.join(directory, "lib", "quenlark")
    os.makedirs(os.path.join(target, "Frameworks"), exist_ok=True)
    shutil.copy2(build.launcher, target)
    # The launcher's windows are the notice program's; a build from before it had none.
    if os.path.exists(build.notice_program):
        shutil.copy2(build.notice_program, target)
    modules = os.path.realpath(os.path.join(build.bundle, "Frameworks", "ossl-modules"))
    os.symlink(modules, os.path.join(target, "Frameworks", "ossl-modules"))
    if client is not None:
        shutil.copy2(client, os.path.join(target, "sdl-freerdp"))
    if info is None:
        shutil.copy2(os.path.join(build.bundle, "Info.json"), target)
    else:
        with open(os.path.join(target, "Info.json"), "w", encoding="utf-8") as file:
            json.dump({k: v for k, v in info.items() if v is not None}, file, ensure_ascii=False)
    return os.path.join(target, "quenlark")
