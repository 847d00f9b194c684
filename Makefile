# Front door: `make` builds into build/, `make test` runs every test, `make demo` shows a run.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local

.PHONY: all build dos test demo bench sanitize clean deps install uninstall deb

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

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: deps
	rm -rf $(BUILD)
	$(MAKE) build
	bash demo/run-demo.sh $(BUILD)

bench: deps
	$(MAKE) build
	bash bench/run.sh $(BUILD)

# The hosted code and every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DKOZ_SANITIZE=ON
	cmake --build build-san -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-san

# kozpack to $(PREFIX)/bin, the stubs to $(PREFIX)/lib/kozmini, manual pages, README, licence
# and bash completion below $(PREFIX)/share; DESTDIR stages the whole tree elsewhere.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall: build
	DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh $(BUILD) "$(PREFIX)"

# $(BUILD)/kozmini_<version>_<arch>.deb
deb: build
	cmake --build $(BUILD) --target deb
