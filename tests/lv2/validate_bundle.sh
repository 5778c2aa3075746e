#!/bin/sh
# The bundle's Turtle parses and passes lv2_validate against the installed
# LV2 specifications. lv2_validate exits 0 even when it finds errors, so its
# report is read instead.
# Usage: validate_bundle.sh BUNDLE_DIR
set -eu
bundle=$1
for ttl in "$bundle"/*.ttl; do
  serdi -i turtle "$ttl" >/dev/null || { echo "serdi: $ttl does not parse" >&2; exit 1; }
done
report=$(lv2_validate "$bundle"/*.ttl 2>&1)
echo "$report"
echo "$report" | grep -q "Found 0 errors" || { echo "lv2_validate found errors" >&2; exit 1; }
