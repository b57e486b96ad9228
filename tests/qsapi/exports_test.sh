#!/usr/bin/env bash
# The library exports the functions its header declares, each under the
# version node, and nothing else: no symbol of the parts linked into it.
#   exports_test.sh LIBRARY HEADER VERSION_NODE
set -euo pipefail
library=$1 header=$2 node=$3

declared=$(grep -oE '\bQSAPI_[A-Za-z]+\(' "$header" | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library")
functions=$(awk -v node="$node" '$2 == "T" && $3 ~ "@@" node "$" { sub(/@.*/, "", $3); print $3 }' \
  <<<"$exported" | sort -u)
others=$(awk -v node="$node" '!($2 == "T" && $3 ~ "@@" node "$") && !($2 == "A" && $3 == node)' \
  <<<"$exported")

status=0
if [ -n "$others" ]; then
  echo "exported besides the C interface ($(wc -l <<<"$others") symbols):"
  head -20 <<<"$others"
  status=1
fi
if [ "$functions" != "$declared" ]; then
  echo "exported functions differ from the header's:"
  diff <(echo "$declared") <(echo "$functions") || true
  status=1
fi
[ $status -eq 0 ] && echo "$(wc -l <<<"$functions") functions exported under $node, nothing else"
exit $status
