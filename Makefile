# The two commands people use are `make run` and `make test`; the rest are their steps.
SHELL := /bin/bash
PRESET ?= debug
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all deps build front cxx release run install package windows test test-only bench fuzz clean format

all: build

deps:
	@scripts/install-deps

# Front end first: the host's page table is packed from front/out/. Built again only when a
# source, a setting or the lock file changed: an untouched export leaves the host unlinked too.
FRONT_INPUTS := $(shell find front -path front/node_modules -prune -o -path front/out -prune \
	-o -type f ! -name '*.test.ts' ! -name '*.test.tsx' -print 2>/dev/null)
FRONT_STAMP := front/out/.built

front: deps $(FRONT_STAMP)

$(FRONT_STAMP): $(FRONT_INPUTS)
	@cd front && npm run --silent build
	@touch $@

cxx: deps
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

build: front
	@$(MAKE) --no-print-directory cxx

# What people run and install is the release build; the debug build is the tests'.
# The install prefix is fixed at configure time: the desktop entry names the binary by its path.
release: front
	@cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build --preset release -j $(JOBS) --target quorvia quorvia-server

run: release
	@BUILD=build/release scripts/run

# The Debian package, from the release build installed under /usr: build/release/downloads/.
package: front
	@cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build --preset release -j $(JOBS) --target quorvia quorvia-server
	@scripts/package build/release

# The Windows app, cross-built with MinGW-w64 (the windows preset): build/windows/quorvia.exe with
# WebView2Loader.dll beside it, and the installer in build/windows/downloads/, the folder to give
# the service as --downloads-dir. The app talks to SERVICE_URL, the API of the service the
# installer is made for; it never starts one of its own. The page packer runs here: the debug
# build's.
SERVICE_URL ?= http://127.0.0.1:8787/api
windows: front
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS) --target quorvia-pack
	@cmake --preset windows -DQUORVIA_SERVICE_URL=$(SERVICE_URL) >/dev/null
	@cmake --build --preset windows -j $(JOBS) --target quorvia installer
	@echo "windows: build/windows/quorvia.exe, build/windows/downloads/Quorvia-windows-setup.exe (service $(SERVICE_URL))"

# DESTDIR stages the tree elsewhere (packaging, tests).
install: release
	@DESTDIR=$(DESTDIR) cmake --install build/release

# The build is timed inside, so the summary gives the cold compile's share.
test: deps
	@scripts/test-all --build

# Runs the suites against what is already built.
test-only:
	@scripts/test-all

bench: deps
	@scripts/install-deps --bench
	@$(MAKE) --no-print-directory front
	@$(MAKE) --no-print-directory cxx PRESET=release
	@bench/run

# Runs each fuzz target for FUZZ_SECONDS (default 60) on its growing corpus under build/fuzz, an
# optimised build of the fuzz targets alone (the tests' smoke run uses the sanitizer build's).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz -DQUORVIA_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build --preset fuzz -j $(JOBS) --target fuzz_all

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')
	@cd front && npx prettier --write . '../e2e/**/*.{ts,mjs,js}' '../bench/**/*.{ts,mjs,js}' >/dev/null

clean:
	rm -rf build front/out
