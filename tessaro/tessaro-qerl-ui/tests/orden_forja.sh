#!/usr/bin/env bash
# The hint the game prints when it finds no catalogue, pasted into a shell at the project root:
# first in a fresh copy of the sources (no build directory at all), then again once scripts/play's
# own configuration of its release build directory has run there. Each time the catalogue must
# appear and the game must take it.
#   orden_forja.sh <game executable> <source directory>
set -euo pipefail
juego=$1
fuente=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A private runtime directory for the game's windows.
mkdir -m 700 "$tmp/run"
export XDG_RUNTIME_DIR="$tmp/run"

# The hint as the game prints it: the line after "forjalo con:", without its two leading spaces.
set +e
cd "$tmp"
env -u XDG_DATA_HOME HOME="$tmp/casa" QERL_ID= "$juego" --catalog "$tmp/falta.bin" \
  >/dev/null 2>"$tmp/err" </dev/null
codigo=$?
set -e
[[ $codigo == 2 ]] || { cat "$tmp/err"; echo "the game ended with $codigo, not 2" >&2; exit 1; }
orden=$(sed -n '/^forjalo con:$/{n;s/^  //;p;q}' "$tmp/err")
[[ -n $orden ]] || { cat "$tmp/err"; echo "no hint after 'forjalo con:'" >&2; exit 1; }

# A fresh clone: the tracked files only, none of the build directories beside them.
copia="$tmp/copia"
mkdir "$copia"
if git -C "$fuente" rev-parse --show-toplevel >/dev/null 2>&1; then
  git -C "$fuente" ls-files -z | (cd "$fuente" && xargs -0 cp --parents -t "$copia")
else
  tar -C "$fuente" --exclude='./build*' -cf - . | tar -C "$copia" -xf -
fi
[[ ! -e "$copia/build" && ! -e "$copia/build-release" ]]

probar() {
  rm -f "$copia/catalogo-qerl-v1.bin"
  (cd "$copia" && bash -c "$orden") >"$tmp/orden.log" 2>&1 || {
    tail -n 40 "$tmp/orden.log"
    echo "the hint failed $1: $orden" >&2
    exit 1
  }
  [[ -s "$copia/catalogo-qerl-v1.bin" ]] || { echo "no catalogue $1" >&2; exit 1; }
  # The game reads it from the working directory and lists its levels for a prefix none has.
  local codigo=0
  (cd "$copia" && env -u XDG_DATA_HOME HOME="$tmp/casa" "$juego" --level zz) \
    >/dev/null 2>"$tmp/err" </dev/null || codigo=$?
  grep -q '^no hay nivel que empiece con `zz`. Los que hay:$' "$tmp/err" && [[ $codigo == 2 ]] || {
    cat "$tmp/err"
    echo "the game did not take the catalogue made $1" >&2
    exit 1
  }
}

probar "on a fresh clone"
[[ -d "$copia/build-release" && ! -e "$copia/build" ]] || {
  echo "the hint did not build into build-release/" >&2
  exit 1
}
# What scripts/play leaves behind: its build directory configured by its own command line.
configurar=$(grep -m 1 '^cmake -S \. -B "\$build"' "$copia/scripts/play") || {
  echo "no configure line in scripts/play" >&2
  exit 1
}
(cd "$copia" && build=build-release && eval "$configurar") >"$tmp/play.log" 2>&1 || {
  cat "$tmp/play.log"
  echo "scripts/play's configuration does not take the hint's build directory" >&2
  exit 1
}
probar "after scripts/play"
echo "ok: $orden"
