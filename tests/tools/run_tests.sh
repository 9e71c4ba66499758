#!/usr/bin/env bash
# The companion tools' tests, run by the first python3 along PATH that has matplotlib;
# 77 (skipped) when none has it.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../find_python.sh"
python=$(find_python matplotlib numpy) || { echo "no python3 with matplotlib: skipped"; exit 77; }
PYTHONDONTWRITEBYTECODE=1 exec "$python" -m unittest discover -s "$here" -p '*_test.py'
