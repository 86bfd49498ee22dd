# The fault soak and the load runs (Linux), built in the native build folder.
#   make soak        SOAK_RUNS faulted runs (500), then the table of docs/reliability.md rewritten
#   make soak-short  40 faulted runs (make check)
#   make load        the largest card: 500 images and 20 cines, memory and time per item
BUILD_SOAK ?= $(BUILD)
SOAK_RUNS  ?= 500
SOAK_SEED  ?=
SOAK_OUT   ?= $(CURDIR)/out/soak
SOAK_ARGS   = --out $(SOAK_OUT) $(if $(SOAK_SEED),--seed $(SOAK_SEED))

.PHONY: soak-build soak soak-short load

soak-build:
	cmake -S . -B $(BUILD_SOAK) $(CMAKE_FLAGS)
	cmake --build $(BUILD_SOAK) -j$(JOBS) --target kelvo_soak kelvo_load

soak: soak-build
	nice -n 10 $(BUILD_SOAK)/bin/kelvo_soak --runs $(SOAK_RUNS) $(SOAK_ARGS) --markdown > $(BUILD_SOAK)/soak-table.md
	sh soak/embed-table.sh docs/reliability.md $(BUILD_SOAK)/soak-table.md

soak-short: soak-build
	nice -n 10 $(BUILD_SOAK)/bin/kelvo_soak --runs 40 $(SOAK_ARGS)

load: soak-build
	nice -n 10 $(BUILD_SOAK)/bin/kelvo_load
