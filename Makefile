# Thin wrapper: every target installs what is missing, configures and builds first.
PRESET ?= default
BUILD  := build/$(PRESET)
CLI    := $(BUILD)/cli/tamzel-cli

.PHONY: all deps configure build run test clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@scripts/run.sh $(CLI)

test: build
	@ctest --preset $(PRESET) -j $$(nproc)

clean:
	rm -rf build
