#!/usr/bin/env bash
# Runs an example of the project's own build for a few frames and checks what its last frame shows.
# Usage: process_examples.sh BIN_DIR TEST_BIN_DIR EXAMPLES_DIR EXAMPLE
set -uo pipefail
source "$(dirname "$0")/../support/process.sh"
source "$(dirname "$0")/examples.sh"
tovel_private_display "$@"
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no display"; exit 0; }
TOVEL_TEST_BIN=$2
run_example "$3" "$4"
expect_pixels "$4"
echo "PASS: $4"
