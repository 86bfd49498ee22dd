#!/bin/bash
# Installs the Debian package into a clean Debian bookworm (debootstrap, minbase) and checks
# that apt finds every dependency and that the installed programs run:
#   packaging/package-test.sh build-package/kelvo_<version>_<arch>.deb <version>
# Run as root. The fresh chroot is kept as a tarball in $KELVO_PACKAGE_TEST_CACHE so that later
# runs unpack it instead of downloading it again; the chroot itself is removed on every way out.
set -euo pipefail

DEB=${1:?usage: package-test.sh DEB VERSION}
VERSION=${2:?usage: package-test.sh DEB VERSION}
SUITE=bookworm
MIRROR=${KELVO_PACKAGE_TEST_MIRROR:-http://deb.debian.org/debian}
CACHE=${KELVO_PACKAGE_TEST_CACHE:-/var/cache/kelvo-package-test}
TARBALL=$CACHE/$SUITE-minbase.tar.gz
ARCHIVES=$CACHE/apt-archives # the .debs apt fetched, handed to the next run

START=$SECONDS
step() { printf '[package-test %4ds] %s\n' $((SECONDS - START)) "$*"; }
fail() { printf '[package-test] FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "must run as root (debootstrap and chroot)"
[ -f "$DEB" ] || fail "no package $DEB (make package first)"

WORK=$(mktemp -d /var/tmp/kelvo-package-test.XXXXXX)
ROOT=$WORK/root
MOUNTS=()

cleanup() {
    local status=$?
    set +e
    for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do
        umount "${MOUNTS[i]}" 2>/dev/null || umount -l "${MOUNTS[i]}"
    done
    # Nothing may stay mounted below the chroot before it is removed.
    if findmnt -rn -o TARGET | grep -q "^$ROOT/"; then
        echo "[package-test] mounts left below $ROOT: not removing it" >&2
        exit 1
    fi
    rm -rf --one-file-system "$WORK"
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

command -v debootstrap >/dev/null || {
    step "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
}

mkdir -p "$CACHE" "$ROOT"
if [ -f "$TARBALL" ]; then
    step "unpacking the cached $SUITE chroot ($TARBALL)"
    tar -xzf "$TARBALL" -C "$ROOT"
else
    step "no cached chroot: debootstrap --variant=minbase $SUITE from $MIRROR"
    debootstrap --variant=minbase "$SUITE" "$ROOT" "$MIRROR" > "$WORK/debootstrap.log" 2>&1 ||
        { tail -20 "$WORK/debootstrap.log" >&2; fail "debootstrap"; }
    step "caching the fresh chroot as $TARBALL"
    tar -czf "$TARBALL.part" -C "$ROOT" . && mv "$TARBALL.part" "$TARBALL"
fi

in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

cp -L /etc/resolv.conf "$ROOT/etc/resolv.conf"
# No service starts inside the chroot.
printf '#!/bin/sh\nexit 101\n' > "$ROOT/usr/sbin/policy-rc.d"
chmod 755 "$ROOT/usr/sbin/policy-rc.d"
mount -t proc proc "$ROOT/proc" && MOUNTS+=("$ROOT/proc")
if [ -d "$ROOT/dev/pts" ]; then mount -t devpts devpts "$ROOT/dev/pts" -o newinstance,ptmxmode=0666 && MOUNTS+=("$ROOT/dev/pts"); fi

if [ -d "$ARCHIVES" ]; then cp "$ARCHIVES"/*.deb "$ROOT/var/cache/apt/archives/" 2>/dev/null || true; fi
cp "$DEB" "$ROOT/tmp/"
DEB_NAME=$(basename "$DEB")

step "apt-get update inside the chroot"
in_root apt-get update -qq > "$WORK/apt.log" 2>&1 || { tail -20 "$WORK/apt.log" >&2; fail "apt-get update"; }
step "apt-get install ./$DEB_NAME (dependencies from the archive)"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y ./$DEB_NAME" >> "$WORK/apt.log" 2>&1 ||
    { tail -30 "$WORK/apt.log" >&2; fail "apt-get install ./$DEB_NAME"; }
grep -E '^(Setting up|Get:)' "$WORK/apt.log" | wc -l | xargs printf '[package-test] %s packages fetched or set up\n'
mkdir -p "$ARCHIVES"
cp "$ROOT"/var/cache/apt/archives/*.deb "$ARCHIVES/" 2>/dev/null || true

step "checking the installed programs"
out=$(in_root kelvo --version) || fail "kelvo --version exited $?"
[ "$out" = "kelvo $VERSION" ] || fail "kelvo --version said '$out', not 'kelvo $VERSION'"
echo "  kelvo --version: $out"

out=$(in_root kelvo info --simulate) || fail "kelvo info --simulate exited $?"
echo "$out" | sed 's/^/  | /'
# The simulated scanner's identity: the magic number of a Kelvo scanner and its revision.
echo "$out" | grep -Eq '^Magic number: +7181$' || fail "kelvo info --simulate showed no magic number 7181"
echo "$out" | grep -Eq '^Software revision: +[0-9]+$' || fail "kelvo info --simulate showed no software revision"

# The Qt programs start on the offscreen platform: their libraries are all there.
in_root sh -c 'mkdir -p /tmp/di && cd /tmp/di && QT_QPA_PLATFORM=offscreen driver_installer --screenshot /tmp/di/window.png' \
    > "$WORK/qt.log" 2>&1 || { cat "$WORK/qt.log" >&2; fail "driver_installer did not start"; }
[ -s "$ROOT/tmp/di/window.png" ] && [ -x "$ROOT/tmp/di/install_udev_rule.sh" ] ||
    fail "driver_installer wrote no window picture or no scripts"
echo "  driver_installer: window shown, scripts written"
out=$(in_root sh -c 'QT_QPA_PLATFORM=offscreen Kelvo_transmision --help 2>&1' || true)
echo "$out" | grep -q "^usage: Kelvo_transmision" || fail "Kelvo_transmision did not start: $out"
echo "  Kelvo_transmision: starts"

step "checking the package's files"
listed=$(in_root dpkg -L kelvo)
for f in /usr/bin/kelvo /usr/bin/Kelvo_transmision /usr/bin/driver_installer \
         /usr/lib/udev/rules.d/70-kelvo.rules /usr/share/applications/kelvo-transmision.desktop \
         /usr/share/icons/hicolor/scalable/apps/kelvo-transmision.svg \
         /usr/share/doc/kelvo/README.md /usr/share/doc/kelvo/copyright /usr/share/doc/kelvo/architecture.md; do
    echo "$listed" | grep -qx "$f" || fail "dpkg -L kelvo does not list $f"
    [ -e "$ROOT$f" ] || fail "$f is listed but not installed"
done
echo "  every expected file is listed and present"
rule='SUBSYSTEM=="usb", ATTR{idVendor}=="04b4", ATTR{idProduct}=="8613", TAG+="uaccess"'
[ "$(cat "$ROOT/usr/lib/udev/rules.d/70-kelvo.rules")" = "$rule" ] ||
    fail "70-kelvo.rules holds '$(cat "$ROOT/usr/lib/udev/rules.d/70-kelvo.rules")'"
# The rule the driver installer's script writes is the package's rule, byte for byte.
mkdir -p "$ROOT/tmp/stub" "$ROOT/etc/udev/rules.d"
printf '#!/bin/sh\nexit 0\n' > "$ROOT/tmp/stub/udevadm" && chmod 755 "$ROOT/tmp/stub/udevadm"
in_root sh -c 'PATH=/tmp/stub:$PATH sh /tmp/di/install_udev_rule.sh' || fail "install_udev_rule.sh failed"
cmp "$ROOT/etc/udev/rules.d/70-kelvo.rules" "$ROOT/usr/lib/udev/rules.d/70-kelvo.rules" ||
    fail "the installer's rule and the package's rule differ"
echo "  70-kelvo.rules: the rule, the same as driver_installer writes"
grep -q 'DejaVu' "$ROOT/usr/share/doc/kelvo/copyright" || fail "the copyright file does not name the font"

step "removing the package"
in_root apt-get remove -y -qq kelvo >> "$WORK/apt.log" 2>&1 || { tail -20 "$WORK/apt.log" >&2; fail "apt-get remove kelvo"; }
[ ! -e "$ROOT/usr/bin/kelvo" ] || fail "kelvo is still there after removal"

step "passed"
echo "package-test: 1 passed, 0 failed"
