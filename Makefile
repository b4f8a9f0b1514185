# Convenience wrapper around CMake for installing on a real machine:
#   make                  install the build dependencies (scripts/setup, as
#                         root), configure (once, without tests, benchmarks
#                         or fuzz targets) and build what gets installed
#   sudo make install     install under $(PREFIX), honouring DESTDIR
#   make test             the full test run (scripts/test)
# PREFIX counts when the build is first configured (the systemd unit names
# the installed daemon by its absolute path): `make PREFIX=/usr` first, or
# `make clean` to change it. An existing build is never reconfigured, so a
# `sudo make install` leaves no root-owned files in it.

BUILD ?= build
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo
CMAKE ?= cmake

.PHONY: all install test clean

all: $(BUILD)/CMakeCache.txt
	$(CMAKE) --build $(BUILD) --target installables

$(BUILD)/CMakeCache.txt:
	scripts/setup
	$(CMAKE) -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DVITRELUNE_TESTS=OFF -DVITRELUNE_BENCH=OFF -DVITRELUNE_FUZZ=OFF

install: all
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD)

test:
	scripts/test

clean:
	rm -rf $(BUILD)
