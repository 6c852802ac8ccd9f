#!/usr/bin/env bash
# Opening a 3-hour meeting in the library window's page, on an X server of its own (Xvfb through xvfb-run,
# which picks a free display and stops the server after). The qml runtime it compares with comes from the
# qml-qt6 package, ffprobe from ffmpeg.
# Usage: bench/run meeting-open [runs]   (default 5 runs)
set -euo pipefail
program=$1
shift
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
