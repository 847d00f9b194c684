# Front door: `make` builds what a user runs into build/ (kozmini, kozmini.exe, kozpack);
# `make test` builds the tests too and runs them; `make demo` shows a run.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300

.PHONY: all build dos test demo bench sanitize clean deps install uninstall deb fuzz fuzz-merge

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The DOS program alone: build/kozmini.exe (`make` builds it too).
dos: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target kozmini_exe -j $(JOBS)

deps:
	@bash scripts/install-deps.sh test

# Every test twice: on the release build, then on the sanitized one (see sanitize). Both are
# built with KOZ_WERROR, so a compiler warning fails the run; `make` alone keeps warnings
# warnings, for a compiler newer than the one the code was last built with.
test: deps
	cmake -S . -B $(BUILD) -DKOZ_WERROR=ON
	cmake --build $(BUILD) --target all tests -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) sanitize

# Rebuilds only what changed, then packs the example and runs the result.
demo:
	@bash scripts/install-deps.sh build
	$(MAKE) build
	bash demo/run-demo.sh $(BUILD)

bench:
	@bash scripts/install-deps.sh build
	$(MAKE) build
	bash bench/run.sh $(BUILD)

# The hosted code and every test under AddressSanitizer and UndefinedBehaviorSanitizer. A
# release build (the tests' compression runs would take minutes unoptimised, and the stub's
# link-time code generation takes its level from the build type); the hosted code gets debug
# lines for the sanitizers' reports.
sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Release -DKOZ_SANITIZE=ON -DKOZ_WERROR=ON
	cmake --build build-san --target all tests -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each for FUZZ_SECONDS; then `make fuzz-merge` keeps what they
# found, minimised, in fuzz/corpus/.
fuzz:
	@bash scripts/install-deps.sh fuzz
	$(MAKE) build
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOZ_FUZZ=ON \
	      -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	bash fuzz/run.sh $(BUILD) $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-merge:
	bash fuzz/run.sh --merge $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) build-san $(FUZZ_BUILD)

# kozpack to $(PREFIX)/bin, the stubs to $(PREFIX)/lib/kozmini, manual pages, README, licence
# and bash completion below $(PREFIX)/share; DESTDIR stages the whole tree elsewhere.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: build
	DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh $(BUILD) "$(PREFIX)"

# $(BUILD)/kozmini_<version>_<arch>.deb
deb: build
	cmake --build $(BUILD) --target deb
