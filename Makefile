# make run   - install what is missing, build, start the program
# make test  - the same, then run every test
# make test SANITIZE=1 - the same under AddressSanitizer and UBSan

# One job per core, fewer where memory is short (see scripts/jobs).
JOBS ?= $(shell scripts/jobs)
# Arguments for `make run`: none opens the window; any starts the command line.
ARGS ?=
export CCACHE_DIR ?= $(HOME)/.cache/corvane-ccache
export CCACHE_MAXSIZE ?= 5G
# Paths inside the checkout are hashed relative to it, so several checkouts
# (worktrees) share one cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
# The test binaries' precompiled header: ccache needs to accept its
# macros and time stamps (the header is compiled in the same build).
export CCACHE_SLOPPINESS ?= pch_defines,time_macros

ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DCORVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD_DIR ?= build
endif

.PHONY: all bootstrap configure build run test bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/corvane $(ARGS)

test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

bench: bootstrap
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build build-asan build-bench
