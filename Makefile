# Front door: `make` builds into build/, `make test` runs every test, `make demo` shows a run.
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
	@bash scripts/install-deps.sh

# Every test twice: on the release build, then on the sanitized one (see sanitize).
test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) sanitize

demo: deps
	rm -rf $(BUILD)
	$(MAKE) build
	bash demo/run-demo.sh $(BUILD)

bench: deps
	$(MAKE) build
	bash bench/run.sh $(BUILD)

# The hosted code and every test under AddressSanitizer and UndefinedBehaviorSanitizer. A
# release build (the tests' compression runs would take minutes unoptimised, and the stub's
# link-time code generation takes its level from the build type); the hosted code gets debug
# lines for the sanitizers' reports.
sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Release -DKOZ_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each for FUZZ_SECONDS; then `make fuzz-merge` keeps what they
# found, minimised, in fuzz/corpus/.
fuzz: deps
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
