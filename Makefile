# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
GEN        := -G Ninja
TORVANE_HOME ?= $(HOME)/.local/share/torvane-suite/torvane
ARGS       ?=

.PHONY: deps configure build run test asan bench fuzz soak screenshot clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD)

run: build
	mkdir -p "$(TORVANE_HOME)"
	cd "$(TORVANE_HOME)" && exec "$(CURDIR)/$(BUILD)/torvane/torvane" $(ARGS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2
	$(MAKE) --no-print-directory asan

# Every test again, programs included, under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	@[ -f $(ASAN_BUILD)/build.ninja ] || cmake -S . -B $(ASAN_BUILD) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DTVN_SANITIZE=ON
	cmake --build $(ASAN_BUILD)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j2

# Not part of CI: the side-by-side benchmark and a bounded fuzzing run.
bench:
	bash bench/run.sh

fuzz:
	bash scripts/fuzz.sh $(or $(FUZZ_SECONDS),60)

screenshot:
	bash scripts/screenshot.sh

soak: build
	$(BUILD)/tests/soak $(or $(SOAK_SECONDS),120)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
