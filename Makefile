# Thin wrapper: every target installs what is missing, configures and builds first.
PRESET ?= default
BUILD  := build/$(PRESET)
CLI    := $(BUILD)/cli/tamzel-cli
JOBS   := $(shell nproc)

# `make fuzz` runs each fuzz target this long; `make test` runs each for a minute.
FUZZ_SECONDS ?= 300
TEST_FUZZ_SECONDS := 60
FUZZ_TESTS := build/fuzz/fuzz

.PHONY: all deps configure build run test test-asan test-tsan test-fuzz test-web fuzz-build fuzz web clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@scripts/run.sh $(CLI)

# The whole suite in the normal build, again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, a
# minute of each fuzz target, and the web player under node and chromium.
test: build
	@ctest --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
	@$(MAKE) --no-print-directory test-fuzz
	@$(MAKE) --no-print-directory test-web

test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan -j $(JOBS)

test-tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan -j $(JOBS)

# The web player (emscripten, its own preset): build/web, to serve as it is.
# emcc runs its optimizer under the system node, which needs Debian's module folder.
web: deps
	@NODE_PATH=/usr/share/nodejs cmake --preset web >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build --preset web

# Its tests compare with the native tamzel-cli of the default build.
test-web: build web
	@ctest --preset web -j $(JOBS)

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

test-fuzz: fuzz-build
	@FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) ctest --test-dir $(FUZZ_TESTS) -j $(JOBS) --output-on-failure \
		--timeout $$(( $(TEST_FUZZ_SECONDS) + 600 ))

# Findings are kept in $(FUZZ_TESTS)/artifacts, what the fuzzers learnt in $(FUZZ_TESTS)/corpus.
fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_TESTS) -j $(JOBS) --output-on-failure \
		--timeout $$(( $(FUZZ_SECONDS) + 600 ))

clean:
	rm -rf build
