#!/bin/sh
# Packs the Windows programs of a finished cross-build into one zip for the users:
#   packaging/windows-dist.sh BUILD_DIR VERSION
# gives BUILD_DIR/Kelvo-VERSION-windows-x64.zip with the three programs and READ-ME-FIRST.txt
# (CR LF, as Notepad wants it), then checks the zip's listing.
set -eu
BUILD=${1:?usage: windows-dist.sh BUILD_DIR VERSION}
VERSION=${2:?usage: windows-dist.sh BUILD_DIR VERSION}
HERE=$(cd "$(dirname "$0")" && pwd)
ZIP=$BUILD/Kelvo-$VERSION-windows-x64.zip
PROGRAMS="Kelvo_transmision.exe kelvo.exe driver_installer.exe"

STAGE=$(mktemp -d)
trap 'rm -rf "$STAGE"' EXIT
for p in $PROGRAMS; do
    [ -f "$BUILD/bin/$p" ] || { echo "windows-dist: $BUILD/bin/$p is missing (make windows)" >&2; exit 1; }
    cp "$BUILD/bin/$p" "$STAGE/"
    # The build keeps its debugging information; the users get the programs without it.
    ${STRIP:-x86_64-w64-mingw32-strip} --strip-debug "$STAGE/$p"
done
sed -e "s/@KELVO_VERSION@/$VERSION/" -e 's/$/\r/' "$HERE/READ-ME-FIRST.txt" > "$STAGE/READ-ME-FIRST.txt"

rm -f "$ZIP"
(cd "$STAGE" && zip -q -X -9 "$OLDPWD/$ZIP.part" READ-ME-FIRST.txt $PROGRAMS) && mv "$ZIP.part" "$ZIP"

# The listing holds exactly the four files, and the text's lines end in CR LF.
listing=$(zip -sf "$ZIP" | sed -n 's/^  //p' | sort | tr '\n' ' ')
want=$(printf '%s\n' READ-ME-FIRST.txt $PROGRAMS | sort | tr '\n' ' ')
[ "$listing" = "$want" ] || { echo "windows-dist: the zip holds '$listing', not '$want'" >&2; exit 1; }
if grep -q "$(printf '[^\r]$')" "$STAGE/READ-ME-FIRST.txt"; then
    echo "windows-dist: READ-ME-FIRST.txt has a line without CR LF" >&2; exit 1
fi
echo "windows-dist: $ZIP"
zip -sf "$ZIP"
