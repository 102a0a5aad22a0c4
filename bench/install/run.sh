#!/usr/bin/env bash
# The install benchmark:  bench/install/run.sh [UNPACKED_MIB] [PAIRS]   (1480, 3)
# See run.py: the installer from the Install press to the finished page against
# aria2c + 7zz x, with five loopback nginx mirrors, capped and uncapped. Not a test.
exec python3 "$(dirname "$0")/run.py" "$@"
