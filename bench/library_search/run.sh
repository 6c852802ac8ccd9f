#!/usr/bin/env bash
# bench/search's queries typed into the library window over 10,000 meetings, on an X server of its own
# (Xvfb through xvfb-run, which picks a free display and stops the server after). The bare SQLite
# reference (bench/search's) is built beside the program and run by it.
# Usage: bench/run library_search [rounds] [key interval ms]   (default 21 rounds, a key every 120 ms)
set -euo pipefail
program=$1
shift
echo "load: $(uptime)"
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$program" "$@"
