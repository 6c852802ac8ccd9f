#!/usr/bin/env bash
# The live transcript through the end of a 2-hour call, on an X server of its own (Xvfb through xvfb-run,
# which picks a free display and stops the server after). The qml runtime it compares with comes from the
# qml-qt6 package.
# Usage: bench/run live [minutes]   (the stretch measured at speech rate; default 4)
set -euo pipefail
program=$1
shift
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
