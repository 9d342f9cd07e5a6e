#!/bin/sh
# The plant of 1,000 controllers with 3,000 TALVO modules, as a scenario file made by talvo-sim:
#   sim/scenarios/plant-1000.sh [PATH-TO-talvo-sim] > /tmp/plant-1000.json
# (talvo-sim --plant 1000 --port 28790 runs the same plant without a file.)
set -eu
sim=${1:-$(dirname "$0")/../../build/bin/talvo-sim}
exec "$sim" --plant 1000 --print-scenario
