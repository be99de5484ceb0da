#!/usr/bin/python3
"""Plays the demo (demo_driver.py) on a copy of a build's bundle as an unprivileged user, so what only root may
see (the launcher's processes are not dumpable) never becomes something the demo relies on.

  scripts/lib/demo_as_user.py --build BUILD [--user NAME]

As root the driver runs as NAME (default nobody) through setpriv, from a copy of the bundle, the driver and its
peers in a temporary folder that user can read; as any other user it runs as that user. The bundle's copy names
a development service on a port chosen here. The screenshots and logs come back in demo-output-user/.
"""
import argparse
import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# What the driver reads besides the bundle: its own folder, the peers it shares with the tests, the service.
COPIED = ("scripts/lib", "tests/peers", "devservice")
PROGRAMS = ("quenlark", "quenlark-notice", "sdl-freerdp")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def copy_bundle(build, target, port):
    """The build's bundle under target (lib/quenlark), its Info.json naming the service at port."""
    source = os.path.join(build, "bundle", "lib", "quenlark")
    folder = os.path.join(target, "lib", "quenlark")
    os.makedirs(os.path.join(folder, "Frameworks"))
    for program in PROGRAMS:
        shutil.copy2(os.path.join(source, program), folder)
    os.symlink(os.path.realpath(os.path.join(source, "Frameworks", "ossl-modules")),
               os.path.join(folder, "Frameworks", "ossl-modules"))
    with open(os.path.join(folder, "Info.json"), "w", encoding="utf-8") as file:
        json.dump({"QuenlarkAPI": f"http://127.0.0.1:{port}", "QuenlarkWeb": f"http://127.0.0.1:{port}/"}, file)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="a build folder whose bundle is played")
    parser.add_argument("--user", default="nobody", help="the user the demo runs as, when this runs as root")
    arguments = parser.parse_args()
    as_root = os.geteuid() == 0
    user = pwd.getpwnam(arguments.user) if as_root else pwd.getpwuid(os.geteuid())
    port = free_port()
    output_back = os.path.join(SOURCE, "demo-output-user")
    with tempfile.TemporaryDirectory(prefix="quenlark-demo-as-user-") as folder:
        os.chmod(folder, 0o755)
        copy_bundle(os.path.abspath(arguments.build), os.path.join(folder, "bundle"), port)
        for part in COPIED:
            shutil.copytree(os.path.join(SOURCE, part), os.path.join(folder, part),
                            ignore=shutil.ignore_patterns("__pycache__"))
        output = os.path.join(folder, "demo-output")
        os.mkdir(output)
        os.chown(output, user.pw_uid, user.pw_gid)
        environment = ["PATH=/usr/local/bin:/usr/bin:/bin", f"HOME={folder}", "LANG=C.UTF-8",
                       f"PYTHONPATH={folder}/tests", "PYTHONDONTWRITEBYTECODE=1", "PYTHONUNBUFFERED=1"]
        command = ["/usr/bin/env", "-i", *environment, "/usr/bin/python3", f"{folder}/scripts/lib/demo_driver.py",
                   "--bundle", f"{folder}/bundle", "--port", str(port), "--output", output]
        if as_root:
            command = ["/usr/bin/setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                       "--", *command]
        print(f"Playing the demo as {user.pw_name} (uid {user.pw_uid}) on a copy of {arguments.build}/bundle, "
              f"the development service at http://127.0.0.1:{port}", flush=True)
        status = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL).returncode
        shutil.rmtree(output_back, ignore_errors=True)
        shutil.copytree(output, output_back, symlinks=True)
    print(f"The demo as {user.pw_name} ended with status {status}; its screenshots and logs are in "
          f"{os.path.relpath(output_back)}/")
    return status


if __name__ == "__main__":
    sys.exit(main())
