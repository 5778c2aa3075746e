#!/bin/sh
# The plug-in module exports lv2_descriptor and nothing else, so that its
# statically linked processor cannot clash with another copy in the host.
# Usage: check_exports.sh MODULE
set -eu
exported=$(nm -D --defined-only "$1" | awk '{ print $NF }')
echo "exported: $exported"
[ "$exported" = "lv2_descriptor" ]
