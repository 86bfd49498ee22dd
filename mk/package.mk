# The packages for the users:
#   make package        build-package/kelvo_<version>_<arch>.deb (Release build, CPack)
#   make package-test   that package installed into a clean Debian bookworm chroot and tried
#                       (root; the fresh chroot is cached in /var/cache/kelvo-package-test)
#   make windows-dist   build-windows/Kelvo-<version>-windows-x64.zip
BUILD_PKG      ?= build-package
KELVO_VERSION  := $(shell grep '^project' CMakeLists.txt | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
DEB_ARCH       := $(shell dpkg --print-architecture 2>/dev/null)
DEB_FILE        = $(BUILD_PKG)/kelvo_$(KELVO_VERSION)_$(DEB_ARCH).deb
# The package's files, checked in the .deb before anything else trusts it.
DEB_CONTENTS    = ./usr/bin/kelvo ./usr/bin/Kelvo_transmision ./usr/bin/driver_installer \
  ./usr/lib/udev/rules.d/70-kelvo.rules ./usr/share/applications/kelvo-transmision.desktop \
  ./usr/share/icons/hicolor/scalable/apps/kelvo-transmision.svg \
  ./usr/share/doc/kelvo/README.md ./usr/share/doc/kelvo/copyright

# -O2, as Debian builds its packages: GCC 12's -O3 warns falsely inside libstdc++ (-Wrestrict).
PKG_OPT_FLAGS   = -O2 -DNDEBUG

.PHONY: package package-test windows-dist

package:
	@command -v dpkg-shlibdeps >/dev/null || { echo "make package needs dpkg-dev (dpkg-shlibdeps)"; exit 1; }
	desktop-file-validate packaging/kelvo-transmision.desktop
	cmake -S . -B $(BUILD_PKG) -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF -DKELVO_WERROR=$(WERROR) \
	    -DCMAKE_C_FLAGS_RELEASE="$(PKG_OPT_FLAGS)" -DCMAKE_CXX_FLAGS_RELEASE="$(PKG_OPT_FLAGS)"
	cmake --build $(BUILD_PKG) -j$(JOBS)
	rm -f $(BUILD_PKG)/kelvo_*.deb
	cd $(BUILD_PKG) && cpack -G DEB
	@contents=$$(dpkg-deb -c $(DEB_FILE) | awk '{print $$6}'); \
	for f in $(DEB_CONTENTS); do echo "$$contents" | grep -qx "$$f" || { echo "$(DEB_FILE) lacks $$f"; exit 1; }; done
	@dpkg-deb -f $(DEB_FILE) Package Version Architecture Depends Recommends
	@echo "package: $(DEB_FILE)"

package-test: package
	nice -n 10 packaging/package-test.sh $(DEB_FILE) $(KELVO_VERSION)

windows-dist: windows
	packaging/windows-dist.sh $(BUILD_WIN) $(KELVO_VERSION)
