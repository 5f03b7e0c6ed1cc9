#!/usr/bin/env bash
# The main job of `make run`: show the bundled example module.
set -euo pipefail
cli=$1
exec "$cli" info examples/example.vlm
