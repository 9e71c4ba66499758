#!/usr/bin/env bash
# The manual page is read by groff with every warning on: any warning (an unknown macro,
# a bad escape, a line that cannot be broken) fails. $1 = the page; 77 = groff missing.
set -euo pipefail
page=$1
command -v groff >/dev/null 2>&1 || { echo "groff not installed"; exit 77; }
[ -s "$page" ] || { echo "no manual page at $page"; exit 1; }
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
# Every section a reader looks for is there.
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "OUTPUT FORMATS" "RUN REPORT" \
               "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || { echo "section $section missing"; exit 1; }
done
echo "manual page: no warning"
