#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over every source file under src/ that the Linux build in
# BUILD_FOLDER compiles (its compile_commands.json); fails on any finding.
# Usage: scripts/check-tidy.sh [BUILD_FOLDER]   (default build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/${1:-build}"
# The files of our own sources that the build compiles, each once.
grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed 's/^"file": *"//; s/"$//' |
    grep -F "$here/src/" | sort -u > "$build/tidy-files.txt"
echo "clang-tidy over $(wc -l < "$build/tidy-files.txt") files"
# Each file alone, its findings printed whole; the stage fails when one file has any.
xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet < "$build/tidy-files.txt" > "$build/tidy.log" 2>&1 || {
    grep -E "(warning|error):" "$build/tidy.log" | sort -u
    echo "clang-tidy found the above"
    exit 1
}
echo "clang-tidy: clean"
