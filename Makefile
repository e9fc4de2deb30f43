# make run   installs what is missing, builds and starts Groovra
# make test  installs what is missing, builds and runs every test
PRESET ?= release
# ccache hits across checkouts in other folders (CI clones afresh): paths relative to the
# checkout, and the folder kept out of the hash.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The release and sanitizer builds together outgrow ccache's default 5 GB.
export CCACHE_MAXSIZE ?= 20G
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)
# Most tests wait on the program, a window or a timer rather than compute: on a machine of
# few cores they run four at a time.
TEST_JOBS ?= $(shell n=$$(nproc); [ $$n -lt 4 ] && n=4; echo $$n)

.PHONY: deps configure build run test asan fuzz bench clean

deps:
	@scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/groovra

test: build
	scripts/test-env.sh ctest --test-dir $(BUILD) -j $(TEST_JOBS) --output-on-failure --timeout 600 $(CTEST_ARGS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, less those that run no
# code of this build: the libFuzzer targets carry both sanitizers in every build (the asan
# preset leaves them and the benchmarks out), and the page checks drive a browser against a mock.
# Its preset keeps line tables only (-g1): the reports still name file and line, and the
# build compiles about a quarter faster. A sanitized test process takes seconds to start, so
# each area's tests run in four processes rather than one each; a failure's output names its
# test.
asan:
	$(MAKE) test PRESET=asan CTEST_ARGS="-E '^web_(pages|mock_routes)'"

# The libFuzzer targets for longer than the suite gives them: FUZZ_SECONDS each.
FUZZ_SECONDS ?= 1800
fuzz: build
	JOBS=$(JOBS) scripts/fuzz.sh $(BUILD) $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build

ifeq ($(PRESET),asan)
# The web engine library frees some objects of its own with another size than it allocated
# (a prebuilt library, not our code): that one check is off.
export ASAN_OPTIONS ?= detect_leaks=0:abort_on_error=0:new_delete_type_mismatch=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
endif
