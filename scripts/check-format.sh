#!/usr/bin/env bash
# Fails when a source file differs from what clang-format makes of it with the committed .clang-format.
# The files under tests/fixtures are inputs of tests and keep the shape those tests need.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -z '*.cpp' '*.h' ':!:tests/fixtures/**' | xargs -0 clang-format --dry-run -Werror
