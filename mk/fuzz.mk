# libFuzzer targets (fuzz/, docs/fuzzing.md), built with clang in their own folder:
#   make fuzz         every target for FUZZ_SECONDS (600) one after another, then the figures
#   make fuzz-smoke   every target for FUZZ_SMOKE_SECONDS (5) and the committed regression
#                     inputs replayed; fails on any finding
# FUZZ_TARGETS picks some of them (make fuzz FUZZ_TARGETS="bmp_decode rfid_ini").
BUILD_FUZZ         ?= build-fuzz
FUZZ_SECONDS       ?= 600
FUZZ_SMOKE_SECONDS ?= 5
FUZZ_TARGETS       ?=
FUZZ_CMAKE_FLAGS   ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_FUZZ=ON -DKELVO_TESTS=OFF \
  -DKELVO_WERROR=$(WERROR) -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON

.PHONY: fuzz fuzz-smoke fuzz-build fuzz-seeds

fuzz-build:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(FUZZ_CMAKE_FLAGS)
	cmake --build $(BUILD_FUZZ) -j$(JOBS) --target kelvo_fuzzers

# The starting corpora, made afresh from the simulator's synthetic card (never committed).
fuzz-seeds: fuzz-build
	$(BUILD_FUZZ)/bin/kelvo_fuzz_seeds $(BUILD_FUZZ)/corpus

fuzz: fuzz-seeds
	fuzz/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SECONDS) long $(FUZZ_TARGETS)

fuzz-smoke: fuzz-seeds
	fuzz/run-fuzzers.sh $(BUILD_FUZZ) $(FUZZ_SMOKE_SECONDS) smoke $(FUZZ_TARGETS)
