"""The real peers every end-to-end test, the demo and the benchmarks run the launcher against, each once:

  paths          where a build's bundle, adapter and test programs are (Build; BUILD is the tests' build)
  contract       the launcher's contract written out literally: fixed options, proxy variables, notices
  processes      wait_until, stop, ports the kernel hands out (ReservedPort, ClosedPort), /proc readers
  display        a private Xvfb display, finding windows by name, closing one as a window manager does,
                 reading a pixel
  desktop        a display with a session bus and the accessibility bus; notices read and pressed there,
                 their window icons and standard icons read from the X server
  wayland_session  GNOME Shell (headless) or KWin (virtual) as a real Wayland session, with XWayland or
                 without, at a scale (X clients told it as GNOME's and Plasma's settings tell them): where
                 the compositor has each window, focus, stacking, screenshots
  screen         screenshots as pictures, colours found in them, pointer clicks (xdotool)
  browser        chromium and firefox-esr in a namespace with only loopback, the handler registered as the package does
                 it, the administrators' policies, a watch on the launcher a browser starts
  atspi_probe    the accessibility reader itself, run with Debian's python3 (pyatspi)
  sam            the NT hash and SAM line of an RDP account, computed here
  rdp_server     freerdp-shadow-cli (2.11) or freerdp-shadow-cli3 on loopback, NLA with one account, the
                 certificate it presents (one of the test's or its own) and that certificate's fingerprint
  session_stage  the session tests' stage: a desktop display for the clients, another for the server
  loopback_listener  a listener on 127.0.0.1 serving each connection on a thread, and its TLS context
  rdp_impostor   a listener at an RDP computer's address that ends the TLS with a certificate of its own and
                 records what a client sends it: the connection cookie, the first CredSSP message
  clients        a PATH that makes the adapter find only the FreeRDP clients a test names; the clients of
                 the real sessions with the server each meets, and a case run for each at once
  namespace      a module's cases (or the demo) run again in a network namespace of their own, as root;
                 whether a process's network holds nothing but loopback
  devservice     the development service as a process, and requests to it
  fault_servers  misbehaving HTTP and HTTPS servers and the certificates they present
  bundle         copies of the built bundle with another Info.json or sdl-freerdp
  recording      the recording client as sdl-freerdp and the records it writes
  window_stage   the window tests' stage: a bundle whose client records, the tunnel's route in a namespace,
                 opened files, real key presses into X
  two_files      two RDP files opened and answered at once, each naming a listener on loopback that names the
                 process behind every connection it is offered
  user           a user's home and XDG folders, Downloads named as on a Chinese desktop
  secret_scan    looking for a secret in processes' command lines and environments, and in files

Import with tests/ on PYTHONPATH: CTest sets it for the end-to-end tests (with devservice/ for its token
book), scripts/demo for the demo driver, bench/run for the benchmarks. One test by hand, from tests/e2e:
  PYTHONPATH=..:../../devservice QUENLARK_BUILD_DIR=../../build /usr/bin/python3 -m unittest -v test_link_road
"""
