#!/usr/bin/env bash
# Fails when any project source differs from clang-format's output.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.h' '*.cpp' | xargs clang-format --dry-run -Werror
