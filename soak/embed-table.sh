#!/bin/sh
# embed-table.sh DOC TABLE: puts TABLE between the soak markers of DOC, replacing what was there.
set -eu
doc=$1 table=$2
grep -q '<!-- soak-table:begin -->' "$doc" && grep -q '<!-- soak-table:end -->' "$doc" || {
    echo "embed-table.sh: $doc has no soak-table markers" >&2; exit 1; }
tmp=$(mktemp "$doc.XXXXXX")
awk -v table="$table" '
    /<!-- soak-table:begin -->/ { print; while ((getline line < table) > 0) print line; skip = 1; next }
    /<!-- soak-table:end -->/ { skip = 0 }
    !skip { print }
' "$doc" > "$tmp"
mv "$tmp" "$doc"
