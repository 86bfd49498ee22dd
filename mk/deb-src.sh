#!/bin/sh
# Gives apt the source index of Debian's own archive when it has none, so that `apt-get source`
# can fetch the sources the Windows build's DCMTK is built from (mk/dcmtk.mk). The entries are
# this machine's own Debian entries (same mirrors, suites and keys) with the type deb-src, in
# /etc/apt/sources.list.d/kelvo-deb-src.sources (deb822) or kelvo-deb-src.list (one-line
# format). Run as root. Does nothing when `apt-cache showsrc dcmtk` already finds the package.
set -eu
if apt-cache showsrc dcmtk 2>/dev/null | grep -q '^Package: dcmtk'; then
  exit 0
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || { echo "deb-src.sh: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }
dir=/etc/apt/sources.list.d
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# deb822 files: each stanza of type deb for a Debian archive (URI path /debian or
# /debian-security, component main) that serves this release, again with the type deb-src.
for f in "$dir"/*.sources; do
  [ -f "$f" ] || continue
  [ "$f" = "$dir/kelvo-deb-src.sources" ] && continue
  awk -v codename="$codename" '
    function flush() {
      if (stanza != "" && types ~ /(^| )deb( |$)/ && uris ~ /\/debian(-security)?\/?( |$)/ &&
          suites ~ ("(^| )" codename "([- ]|$)") && components ~ /(^| )main( |$)/) {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src", stanza)
        sub(/^\n/, "", stanza)
        printf "%s\n", stanza
      }
      stanza = ""; types = ""; uris = ""; suites = ""; components = ""
    }
    /^[ \t]*$/ { flush(); next }
    {
      stanza = stanza $0 "\n"
      if ($1 == "Types:") types = substr($0, 8)
      if ($1 == "URIs:") uris = substr($0, 7)
      if ($1 == "Suites:") suites = substr($0, 9)
      if ($1 == "Components:") components = substr($0, 13)
    }
    END { flush() }' "$f" >> "$tmp/sources"
done

# One-line files: each active "deb" line of the same kind, again as "deb-src".
for f in /etc/apt/sources.list "$dir"/*.list; do
  [ -f "$f" ] || continue
  [ "$f" = "$dir/kelvo-deb-src.list" ] && continue
  grep -E '^[[:space:]]*deb[[:space:]]' "$f" \
    | grep -E "/debian(-security)?/?[[:space:]]+$codename(-[a-z]+)?[[:space:]].*\bmain\b" \
    | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$tmp/list" || true
done

if [ ! -s "$tmp/sources" ] && [ ! -s "$tmp/list" ]; then
  echo "deb-src.sh: no Debian $codename entries found in apt's sources; add a deb-src entry for it by hand" >&2
  exit 1
fi
[ -s "$tmp/sources" ] && install -m 644 "$tmp/sources" "$dir/kelvo-deb-src.sources"
[ -s "$tmp/list" ] && install -m 644 "$tmp/list" "$dir/kelvo-deb-src.list"
echo "Added deb-src entries for Debian $codename to $dir (for apt-get source dcmtk)"
apt-get update -qq
