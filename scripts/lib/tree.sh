# Sourced by scripts/test and scripts/test-in-debian13. quenlark_tree_files prints the tree's files, each
# ending in a NUL, as paths relative to the tree: in a git work tree what git tracks or would (nothing it
# ignores), and in a tree without git (a source tarball) every file outside build folders, the outputs of the
# scripts and caches.
quenlark_tree_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
    return
  fi
  find . \( -name .git -o -name __pycache__ -o -name 'build*' -o -name 'demo-output*' \) -prune -o \
    -type f -printf '%P\0'
}
