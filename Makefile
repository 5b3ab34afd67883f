# VYR on a fresh Debian 12 machine (the install steps need root or sudo):
#   make run    install what the program needs, build it, start VYR
#   make test   install the test tools as well, build everything, run every test
# SAN=1 builds with AddressSanitizer and UBSan (in build-san/).
#
# `make run` starts a copy of the program in run/ (run-san/ with SAN=1):
# that folder is its data folder, so settings, the Button Box, the remote's
# PIN and the resume file live there, and `make clean`, which deletes only
# the build folder, never touches them.

SAN ?= 0
ifeq ($(SAN),1)
BUILD_DIR ?= build-san
RUN_DIR ?= run-san
CMAKE_FLAGS += -DVYR_SANITIZE=ON
else
BUILD_DIR ?= build
RUN_DIR ?= run
endif
JOBS ?= $(shell nproc)

.PHONY: all deps test-deps bench-deps build run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

test-deps:
	bash scripts/install-deps.sh test

bench-deps:
	bash scripts/install-deps.sh bench

# The program alone: no tests, no benchmarks.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVYR_TESTS=OFF -DVYR_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vyr

run: build
	mkdir -p $(RUN_DIR)
	cp --remove-destination $(BUILD_DIR)/vyr $(RUN_DIR)/vyr
	rm -rf $(RUN_DIR)/remote
	cp -R $(BUILD_DIR)/remote $(RUN_DIR)/remote
	./$(RUN_DIR)/vyr $(ARGS)

test: test-deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVYR_TESTS=ON -DVYR_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	bash scripts/run-tests.sh $(BUILD_DIR)

bench: bench-deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DVYR_TESTS=ON -DVYR_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	bash scripts/run-bench.sh $(BUILD_DIR)

# The build folder only: run/ holds the user's data and stays.
clean:
	rm -rf $(BUILD_DIR)
