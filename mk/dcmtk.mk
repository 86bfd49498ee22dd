# The Windows build's DCMTK, built from Debian's own dcmtk source package (the version of the
# installed libdcmtk-dev) into ${XDG_CACHE_HOME:-~/.cache}/kelvo/dcmtk-mingw-<version>, outside
# the clone (cmake/build-dcmtk-mingw.cmake). The first run builds it; later runs find it there
# and do nothing. `make windows` depends on it; `make deps` gives apt the deb-src entries that
# `apt-get source` needs (mk/deb-src.sh).
#   make dcmtk-mingw   build it if it is not in the cache
.PHONY: dcmtk-mingw dcmtk-deb-src

dcmtk-mingw:
	cmake -DJOBS=$(JOBS) -P cmake/build-dcmtk-mingw.cmake

dcmtk-deb-src:
	$(SUDO) sh mk/deb-src.sh
