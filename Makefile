# VYR: two commands on a fresh Debian 12 machine (as root):
#   make run    install what is missing, build, start VYR
#   make test   the same set-up, then every test
# SAN=1 builds with AddressSanitizer and UBSan (in build-san/).

SAN ?= 0
ifeq ($(SAN),1)
BUILD_DIR ?= build-san
CMAKE_FLAGS += -DVYR_SANITIZE=ON -DVYR_BENCH=OFF
else
BUILD_DIR ?= build
endif
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/vyr $(ARGS)

test: build
	bash scripts/run-tests.sh $(BUILD_DIR)

bench: build
	bash scripts/run-bench.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
