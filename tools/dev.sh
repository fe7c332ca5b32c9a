#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and runs the program or every test.
#   bash tools/dev.sh run    build, then start the desktop app (arguments are passed on: files or folders to open)
#   bash tools/dev.sh test   build, then run every test; ends with how long each took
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

# Jobs for the build and for ctest: every core, unless CMAKE_BUILD_PARALLEL_LEVEL or CTEST_PARALLEL_LEVEL says
# otherwise (a machine shared with other work).
build_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
test_jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

# With target names, only those and what they need (the app and the ParvaneMCP it ships with); else everything.
build() {
    cmake --preset default >/dev/null
    cmake --build build --parallel "$build_jobs" ${1:+--target "$@"}
}

# Sets cpu_seconds to the CPU time (user + system) of this script's finished child processes so far. `times` must
# run in this shell, not in a subshell of its own, to see them.
cpu_seconds=0
read_cpu_seconds() {
    local record
    record=$(mktemp)
    times >"$record"
    cpu_seconds=$(awk 'NR == 2 {
        total = 0
        for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
        printf "%d", total
    }' "$record")
    rm -f "$record"
}

minutes() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

case "${1:-}" in
    run)
        install_missing
        build ombrel
        shift
        exec build/app/shell/ombrel "$@"
        ;;
    test)
        install_missing
        read_cpu_seconds
        started=$SECONDS cpu_started=$cpu_seconds
        build
        read_cpu_seconds
        built=$SECONDS cpu_built=$cpu_seconds
        status=0
        ctest --test-dir build --output-on-failure --parallel "$test_jobs" --timeout 900 || status=$?
        read_cpu_seconds
        tested=$SECONDS cpu_tested=$cpu_seconds
        echo "Build: $(minutes $((built - started))) with $build_jobs jobs, CPU $(minutes $((cpu_built - cpu_started)))."
        echo "Tests: $(minutes $((tested - built))) with $test_jobs jobs, CPU $(minutes $((cpu_tested - cpu_built)))."
        exit "$status"
        ;;
    *)
        echo "usage: bash tools/dev.sh run|test" >&2
        exit 2
        ;;
esac
