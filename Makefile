# Thin wrapper: every target installs what is missing, configures and builds first.
PRESET ?= default
BUILD  := build/$(PRESET)
CLI    := $(BUILD)/cli/tamzel-cli
JOBS   := $(shell nproc)

# `make fuzz` runs each fuzz target this long; `make test` runs each for a minute.
FUZZ_SECONDS ?= 300
TEST_FUZZ_SECONDS := 60
FUZZ_TESTS := build/fuzz/fuzz

.PHONY: all deps configure build run test test-asan test-tsan test-fuzz test-web fuzz-build fuzz web npm deb fuzz-campaign coverage soak-library soak-play clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

run: build
	@scripts/run.sh $(CLI)

# The whole suite in the normal build (with the Debian package built first for
# its install test), again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, a
# minute of each fuzz target, and the web player under node and chromium.
test: build deb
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

# The npm package of the engine, packed by the web build: build/npm/tamzel-VERSION.tgz.
npm: web
	@ls build/npm/tamzel-*.tgz

# Its tests compare with the native tamzel-cli of the default build.
test-web: build web
	@ctest --preset web -j $(JOBS)

fuzz-build: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz

test-fuzz: fuzz-build
	@FUZZ_SECONDS=$(TEST_FUZZ_SECONDS) FUZZ_SHARE=1 ctest --test-dir $(FUZZ_TESTS) -j $(JOBS) --output-on-failure \
		--timeout $$(( $(TEST_FUZZ_SECONDS) + 600 ))

# Findings are kept in $(FUZZ_TESTS)/artifacts, what the fuzzers learnt in $(FUZZ_TESTS)/corpus.
fuzz: fuzz-build
	@FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_TESTS) -j $(JOBS) --output-on-failure \
		--timeout $$(( $(FUZZ_SECONDS) + 600 ))

# The Debian packages of what `cmake --install` installs, split by use (see
# cmake/packaging.cmake), in build/deb, checked by lintian (no errors or
# warnings allowed). Its own tree, configured for /usr.
DEB_BUILD := build/deb
deb: deps
	@cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
		-DTAMZEL_BUILD_TESTS=OFF -DTAMZEL_BUILD_BENCH=OFF -DTAMZEL_GZIP_MANPAGES=ON >/dev/null
	@cmake --build $(DEB_BUILD)
	@rm -f $(DEB_BUILD)/*.deb
	@cd $(DEB_BUILD) && cpack -G DEB >/dev/null
	@for deb in $(DEB_BUILD)/lib*.deb; do cmake/deb/drop-ldconfig-scripts.sh $$deb; done
	@lintian --fail-on error,warning $(DEB_BUILD)/*.deb
	@ls $(DEB_BUILD)/*.deb

# Every fuzz target at once for FUZZ_CAMPAIGN_SECONDS (an hour) on
# FUZZ_CAMPAIGN_JOBS cores (all); merges the corpus into fuzz/corpus and adds the
# figures to fuzz/README.md. Never part of make test.
FUZZ_CAMPAIGN_SECONDS ?= 3600
FUZZ_CAMPAIGN_JOBS ?= $(JOBS)
fuzz-campaign: fuzz-build
	@FUZZ_CAMPAIGN_SECONDS=$(FUZZ_CAMPAIGN_SECONDS) FUZZ_CAMPAIGN_JOBS=$(FUZZ_CAMPAIGN_JOBS) \
		scripts/fuzz-campaign.sh $(FUZZ_TESTS)

# The suite and the fuzz corpus in a gcov build; HTML under
# build/coverage/coverage-html, one line per core folder on the terminal.
coverage: deps
	@cmake --preset coverage >/dev/null
	@cmake --build --preset coverage
	@scripts/coverage.sh build/coverage $(JOBS)

# A day of audio through libtamzel with its memory watched (minutes of CPU),
# and ten minutes of real-time playback checked for dropped frames.
SOAK_HOURS ?= 24
SOAK_PLAY_SECONDS ?= 600
soak-library: build
	@$(BUILD)/tests/soak/library_soak examples/demo.vlm $(SOAK_HOURS)

soak-play: build
	@scripts/soak-play.sh $(BUILD) $(SOAK_PLAY_SECONDS)

clean:
	rm -rf build
