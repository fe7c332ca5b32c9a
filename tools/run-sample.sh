#!/usr/bin/env bash
# Indexes samples/vault with ombrel-probe and prints what the index holds. HOME points at a private folder
# under the build tree, so the user's own index folder is never touched.
#   BUILD_DIR=build-x bash tools/run-sample.sh    (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$root" && realpath -m "${BUILD_DIR:-build}")"
probe="$build/tools/ombrel-probe"
[ -x "$probe" ] || cmake --build "$build" --target ombrel-probe
vault="$root/samples/vault"
export HOME="$build/sample-home"
unset XDG_DATA_HOME
mkdir -p "$HOME"

"$probe" index "$vault" >/dev/null
db="$("$probe" db-path "$vault" | sed -n 's/^ *"path": "\(.*\)"$/\1/p')"
query() { sqlite3 -header -column "$db" "$1"; }

echo "Sample vault: $vault"
echo "Index:        $db"
echo
echo "== Notes"
query "SELECT id, path, filename FROM files ORDER BY path"
echo
echo "== Tags (notes per tag)"
query "SELECT tag, COUNT(DISTINCT file_id) AS notes FROM tags GROUP BY tag ORDER BY tag"
echo
echo "== Headings of Projects/Garden.md"
query "SELECT h.line_number AS line, h.level, h.text FROM headings h JOIN files f ON f.id = h.file_id
       WHERE f.path = 'Projects/Garden.md' ORDER BY h.line_number"
echo
echo "== Backlinks of Projects/Garden.md"
"$probe" backlinks "$vault" Projects/Garden.md |
    sed -n 's/^ *"sourcePath": "\(.*\)",\{0,1\}$/  from \1/p'
echo
echo "== Unlinked mentions of \"garden\""
"$probe" mentions "$vault" garden --exclude Projects/Garden.md |
    sed -n 's/^ *"contextLine": "\(.*\)",\{0,1\}$/  \1/p'
