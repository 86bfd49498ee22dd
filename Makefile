# Kelvo Transfer: the two commands of the README, and the steps they are made of.
#   make demo   set up, build, and run the transfer tool against the simulated scanner
#   make check  set up, build for Linux and Windows, and pass every test

JOBS        ?= 2
BUILD       ?= build
BUILD_WIN   ?= build-windows
BUILD_ASAN  ?= build-asan
BUILD_TSAN  ?= build-tsan
# Warnings are errors in CI.
WERROR      ?= $(if $(CI),ON,OFF)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=$(WERROR)

DEBIAN_PACKAGES = build-essential cmake pkg-config \
  libusb-1.0-0-dev libumockdev-dev umockdev \
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev \
  libstb-dev fonts-dejavu-core \
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 \
  ffmpeg \
  libdcmtk-dev dcmtk dicom3tools orthanc curl \
  qt6-base-dev xvfb xauth \
  clang libclang-rt-14-dev \
  dpkg-dev desktop-file-utils zip

SUDO = $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: deps build windows test test-native test-windows sanitize tsan check demo bench clean

deps:
	@missing=$$(for p in $(DEBIAN_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing:" $$missing; \
	    $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	else echo "All build dependencies are installed."; fi
	@$(MAKE) --no-print-directory dcmtk-deb-src

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

# DCMTK for mingw-w64 comes from the cache outside the clone (mk/dcmtk.mk builds it once).
windows: dcmtk-mingw
	cmake -S . -B $(BUILD_WIN) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
	cmake --build $(BUILD_WIN) -j$(JOBS)

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure

# The Windows tests run under wine through cmake/wine-run.sh, which makes the build's own wine
# prefix on first use.
test-windows: windows
	ctest --test-dir $(BUILD_WIN) --output-on-failure

# The native suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	cmake -S . -B $(BUILD_ASAN) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON
	cmake --build $(BUILD_ASAN) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(BUILD_ASAN) --output-on-failure

# The tests that run a worker thread (the Qt windows' run, Break from another thread) under
# ThreadSanitizer. tests/tsan.supp says why the one suppression is there.
TSAN_TESTS = transfer_tests ui_tests render_tests
tsan:
	cmake -S . -B $(BUILD_TSAN) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DKELVO_TSAN=ON
	cmake --build $(BUILD_TSAN) -j$(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(BUILD_TSAN) --output-on-failure -R '^(transfer_tests|ui_tests|render_tests)$$'

test: test-native test-windows sanitize tsan fuzz-smoke soak-short

check: deps
	$(MAKE) test-native
	$(MAKE) test-windows
	$(MAKE) sanitize
	$(MAKE) tsan
	$(MAKE) fuzz-smoke
	$(MAKE) soak-short

DEMO_IMAGES ?= $(CURDIR)/out/demo-images
DEMO_CINES  ?= $(CURDIR)/out/demo-cines

# The scanner's identity, then every stored image of the built-in simulated card as bitmaps in
# $(DEMO_IMAGES), and every stored cine as a video in $(DEMO_CINES) (its raw loop and frame
# bitmaps in $(DEMO_CINES)/tmp); the lines of each say where they are.
demo: deps build
	$(BUILD)/bin/kelvo info --simulate
	$(BUILD)/bin/kelvo images --simulate -o $(DEMO_IMAGES)
	$(BUILD)/bin/kelvo cines --simulate -o $(DEMO_CINES)

# The benchmark table: the image and cine runs in real time against their floors, their memory,
# and BicubicResize against OpenCV (about two minutes; not part of check). BENCH_ARGS go to
# kelvo_bench (--repetitions N, --resize-repetitions N, --no-runs, --no-resize).
BENCH_ARGS ?=
bench: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DKELVO_BENCH=ON
	cmake --build $(BUILD) -j$(JOBS) --target kelvo_bench
	$(BUILD)/bin/kelvo_bench --work $(BUILD)/bench-work $(BENCH_ARGS)

# The Windows build's DCMTK, fuzzing, the fault soak and load runs, and the packages each keep
# their targets in a file of their own.
-include mk/dcmtk.mk
-include mk/fuzz.mk
-include mk/soak.mk
-include mk/package.mk

clean:
	rm -rf $(BUILD) $(BUILD_WIN) $(BUILD_ASAN) $(BUILD_TSAN)
