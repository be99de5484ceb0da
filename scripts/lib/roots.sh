# Debian roots for tests, made with mmdebstrap and kept under /var/cache/quenlark; sourced (after
# packages.sh) by scripts/test-in-debian13 and scripts/test-packages. A root is made from the Debian archive
# the machine's own APT sources name, keyed by the way it is made, and made afresh once a week, so it
# follows the archive's updates. Runs work on throw-away overlays of it, in namespaces of their own.

QUENLARK_ROOT_CACHE=${QUENLARK_ROOT_CACHE:-/var/cache/quenlark}

# Prints the URI of the archive that serves the machine's own release; fails, saying so, when none does.
quenlark_archive_uri() {
  local archive
  archive=$(quenlark_archive_entry /etc/apt "$QUENLARK_CODENAME") || {
    echo "No APT source for Debian $QUENLARK_CODENAME under /etc/apt: no archive to make a root from" >&2
    return 1
  }
  printf '%s\n' "$archive" | cut -f 1
}

# quenlark_cached_root NAME SUITE [MMDEBSTRAP OPTION ...]
# Sets QUENLARK_ROOT to the cached root NAME: `mmdebstrap --variant=apt OPTION ... SUITE` from the machine's
# archive, made first when the cache has none of this making or only one older than six days. One run makes
# it while others wait; the lock (descriptor QUENLARK_ROOT_LOCK) is then held shared until the caller ends,
# so no root goes away under a run that uses it.
quenlark_cached_root() {
  local name=$1 suite=$2
  shift 2
  local uri
  uri=$(quenlark_archive_uri) || return 1
  # Changing the way of making the root changes the key too.
  local key
  key=$(printf '%s\n' "mmdebstrap --variant=apt" "$@" "$suite" "$uri" | sha256sum | cut -c 1-16)
  local cached=$QUENLARK_ROOT_CACHE/$name-$key
  mkdir -p "$QUENLARK_ROOT_CACHE"
  exec {QUENLARK_ROOT_LOCK}>"$QUENLARK_ROOT_CACHE/$name.lock"
  flock "$QUENLARK_ROOT_LOCK"
  if [ -f "$cached/complete" ] && [ -z "$(find "$cached/complete" -mtime +6)" ]; then
    echo "Root $name: $cached (made $(date -u -r "$cached/complete" '+%F %H:%M UTC'))"
  else
    # A root left half made by an mmdebstrap that was killed may still have /proc, /sys and /dev mounted in
    # it: nothing under them is removed.
    rm -rf --one-file-system "$cached" "$QUENLARK_ROOT_CACHE/$name"-*.partial
    echo "Root $name: making $cached with mmdebstrap ($suite) ..."
    local started=$SECONDS log=$QUENLARK_ROOT_CACHE/$name-$key.log
    mkdir -p "$cached.partial"
    if ! mmdebstrap --variant=apt "$@" "$suite" "$cached.partial/root" "$uri" >"$log" 2>&1; then
      tail -n 30 "$log" >&2
      echo "mmdebstrap failed; its log is $log" >&2
      rm -rf --one-file-system "$cached.partial"
      flock -u "$QUENLARK_ROOT_LOCK"
      return 1
    fi
    mv "$cached.partial" "$cached"
    touch "$cached/complete"
    echo "Root $name: made in $((SECONDS - started)) s ($(du -sh "$cached" | cut -f 1))"
    # Roots of another making are stale now.
    local old
    for old in "$QUENLARK_ROOT_CACHE/$name"-*; do
      [ -d "$old" ] && [ "$old" != "$cached" ] && rm -rf --one-file-system "$old"
    done
  fi
  flock -s "$QUENLARK_ROOT_LOCK"
  QUENLARK_ROOT=$cached/root
}

# quenlark_mount_root ROOT LOWER WORK
# Inside a private mount namespace: mounts a throw-away overlay of the root LOWER (its changes in WORK/upper)
# at ROOT, with /proc, /sys, /dev, FUSE's control folder and fresh /dev/shm, /tmp and /run, as a booted
# system has them.
quenlark_mount_root() {
  local root=$1 lower=$2 work=$3
  mkdir -p "$work/upper" "$work/overlay"
  mount -t overlay quenlark-root -o "lowerdir=$lower,upperdir=$work/upper,workdir=$work/overlay" "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  # FUSE as a user's desktop has it, control folder included: the clients mount their clipboard's file
  # system, and the adapter frees sdl-freerdp3 3.15 when it waits on its own mount at a session's end.
  if [ -d "$root/sys/fs/fuse/connections" ]; then
    mount -t fusectl quenlark-fusectl "$root/sys/fs/fuse/connections"
  fi
  mount -t tmpfs -o mode=1777,nosuid,nodev quenlark-shm "$root/dev/shm"
  mount -t tmpfs -o mode=1777 quenlark-tmp "$root/tmp"
  mount -t tmpfs -o mode=0755 quenlark-run "$root/run"
  mkdir -p "$root/run/lock"
}
