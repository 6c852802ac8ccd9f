#!/usr/bin/env bash
# The transcript reader over a 3-hour transcript, on an X server of its own (Xvfb through xvfb-run, which
# picks a free display and stops the server after). The qml runtime it compares with comes from the
# qml-qt6 package.
# Usage: bench/run reader
set -euo pipefail
program=$1
shift
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
