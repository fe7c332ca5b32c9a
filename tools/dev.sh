#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and runs the program or every test.
#   bash tools/dev.sh run    build, then start the desktop app (arguments are passed on: files or folders to open)
#   bash tools/dev.sh test   build, then run every test
set -euo pipefail
cd "$(dirname "$0")/.."

install_missing() {
    local missing=() p cmd
    while read -r p cmd; do
        [[ -z "$p" || "$p" == \#* ]] && continue
        if [ -n "$cmd" ]; then
            command -v "$cmd" >/dev/null 2>&1 || missing+=("$p")
        else
            dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
        fi
    done < tools/debian-packages.txt
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# With target names, only those and what they need (the app and the ParvaneMCP it ships with); else everything.
build() {
    cmake --preset default >/dev/null
    cmake --build build --parallel "$(nproc)" ${1:+--target "$@"}
}

case "${1:-}" in
    run)
        install_missing
        build ombrel
        shift
        exec build/app/shell/ombrel "$@"
        ;;
    test)
        install_missing
        build
        ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 900
        ;;
    *)
        echo "usage: bash tools/dev.sh run|test" >&2
        exit 2
        ;;
esac
