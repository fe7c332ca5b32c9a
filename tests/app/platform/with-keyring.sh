#!/bin/sh
# Runs a command inside a D-Bus session of its own with a throw-away, unlocked gnome-keyring, in a private HOME
# (the daemon keeps its keyrings under $HOME/.local/share/keyrings), so nothing reaches the user's keyring.
# Fails, never skips, when the keyring cannot start; the daemon is stopped when the command ends.
set -eu
for tool in dbus-run-session dbus-send gnome-keyring-daemon secret-tool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "with-keyring: $tool is missing (see tools/debian-packages.txt)" >&2; exit 1; }
done
home=$(mktemp -d "${TMPDIR:-/tmp}/ombrel-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/run" && chmod 700 "$home/run"
export HOME="$home" OMBREL_KEYRING_HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
status=0
dbus-run-session -- sh -c '
    serving() {
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
    }
    printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    daemon=$!
    tries=0
    until serving; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
            echo "with-keyring: gnome-keyring-daemon did not start" >&2
            kill "$daemon" 2>/dev/null || true
            exit 1
        fi
        sleep 0.1
    done
    status=0
    "$@" || status=$?
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"' with-keyring "$@" || status=$?
exit "$status"
