#!/usr/bin/env bash
# The sidebar's day list over 10,000 meetings, on an X server of its own (Xvfb through xvfb-run, which
# picks a free display and stops the server after).
# Usage: bench/run day_list [rebuilds [pairs]]   (default 40 rebuilds, 7 pairs of scrolls)
set -euo pipefail
program=$1
shift
echo "load: $(uptime)"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
