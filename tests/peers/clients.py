"""Which FreeRDP client the adapter finds: it searches PATH, so a folder holding only the chosen clients'
links, given as the whole PATH, makes a session run on exactly those."""
import os
import shutil

# The FreeRDP clients the adapter knows, by program name.
FREERDP_2 = "xfreerdp"
FREERDP_3_X11 = "xfreerdp3"
FREERDP_3_SDL = "sdl-freerdp3"


def client_path(folder, clients):
    """A PATH value under which the adapter finds only clients (program names on this machine's PATH);
    the links go into folder, which the caller removes."""
    os.makedirs(folder, exist_ok=True)
    for name in clients:
        found = shutil.which(name)
        if found is None:
            raise RuntimeError(f"{name} is not installed (scripts/test installs it)")
        os.symlink(found, os.path.join(folder, name))
    return folder
