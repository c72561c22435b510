# Thin wrapper around CMake: the real build lives in CMakeLists.txt.
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
WINDOWS_APP_BUILD_DIR ?= build-windows-app
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_WERROR=ON
# The OPC UA library comes from scripts/build-open62541 (run by the dependency scripts); where
# KAV_OPEN62541 moves it, the build looks there too.
OPCUA_FLAGS = $(if $(KAV_OPEN62541),-DKAV_OPEN62541="$(KAV_OPEN62541)")

PACKAGE_BUILD_DIR ?= build-package
# The demo builds the tool and the simulated scale only; the targets that run tests and
# benchmarks turn them on in the same build folder, so nothing is built twice.
DEMO_FLAGS = -DKAV_BUILD_TESTS=OFF -DKAV_BUILD_BENCH=OFF
ALL_FLAGS = -DKAV_BUILD_TESTS=ON -DKAV_BUILD_BENCH=ON

.PHONY: all build deps demo-deps configure configure-all test windows-check windows-qt \
	windows-libs windows-installer windows-gui-check run demo package service-check \
	power-cut-check bench fuzz soak clean

all: build

deps:
	@scripts/install-deps

demo-deps:
	@scripts/install-demo-deps

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(OPCUA_FLAGS)

configure: $(BUILD_DIR)/CMakeCache.txt

# Turns the tests and benchmarks on again in a folder that the demo configured without them.
configure-all:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(ALL_FLAGS) $(OPCUA_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	$(MAKE) configure-all build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Cross-builds the floors without Qt and their tests with MinGW-w64 and runs them under Wine
# (build-windows/; installs its own packages).
windows-check:
	JOBS=$(JOBS) scripts/windows-check $(WINDOWS_BUILD_DIR)

# Qt for Windows, cross-built once per machine from Debian's sources (long: see README).
windows-qt:
	scripts/build-windows-qt

# OpenSSL, Paho MQTT C and C++, libxlsxwriter for Windows, once per machine, into the prefix of
# `make windows-qt` (needs its toolchain file; a quarter of an hour), then open62541 against
# that OpenSSL into a prefix of its own (scripts/build-open62541 --windows).
windows-libs:
	JOBS=$(JOBS) scripts/build-windows-libs

# The Windows program and its NSIS installer, build-windows-app/kav-setup-<version>-win64.exe
# (needs the Qt of `make windows-qt`).
windows-installer:
	JOBS=$(JOBS) scripts/windows-installer $(WINDOWS_APP_BUILD_DIR)

# The installer under Wine against the simulated scale: install, COM5, live weight, read-out,
# German catalog, screenshot, uninstall. Skipped where the Qt for Windows is not built.
windows-gui-check:
	JOBS=$(JOBS) BUILD_DIR=$(BUILD_DIR) scripts/windows-gui-check $(WINDOWS_APP_BUILD_DIR)

# Starts the tool in build/run/ with its catalogs and icon beside it.
run: build
	cmake --install $(BUILD_DIR) --prefix $(BUILD_DIR)/run --component runtime >/dev/null
	cd $(BUILD_DIR)/run && ./kav-setup $(ARGS)

# Starts the simulated scale and the tool connected to it: only their packages, only their build.
demo: demo-deps
	test -f $(BUILD_DIR)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) $(DEMO_FLAGS) $(OPCUA_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kav-setup kav-scale-sim kav_catalogs
	scripts/demo $(BUILD_DIR)

# The Debian package (a stripped Release build in build-package/), then its test: unpacked
# into a scratch folder, validated, started from another folder.
package: deps
	cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKAV_WERROR=ON \
	  -DKAV_BUILD_TESTS=OFF -DKAV_BUILD_BENCH=OFF $(OPCUA_FLAGS)
	cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	cd $(PACKAGE_BUILD_DIR) && cpack -G DEB
	tests/package/run-package-test $(PACKAGE_BUILD_DIR)/kav-setup_*.deb

# The package's unit under a live systemd, as root: a Debian 12 container (its root made once
# with debootstrap, kept in ~/.cache/kav-setup/service-root) with the package and the simulated
# scale inside; enable --now, reload, stop and start, kill -9 (tests/service/run-service-test).
service-check: package
	scripts/apt-ensure service-check systemd-container debootstrap
	tests/service/run-service-test $(PACKAGE_BUILD_DIR) $(PACKAGE_BUILD_DIR)/tools/scale-sim/kav-scale-sim

# Power cuts under the package: a Debian 12 guest under QEMU (its root made once with
# debootstrap, kept in ~/.cache/kav-setup/power-cut-root), killed 0.2 s to 30 s after a
# read-out's delete, during logging with a feed client and during Prints, then booted again and
# checked (tests/power-cut/run-power-cut-test; POWER_CUT_CUTS, POWER_CUT_SCENARIOS, POWER_CUT_KEEP).
power-cut-check: package
	scripts/apt-ensure power-cut-check qemu-system-x86 debootstrap e2fsprogs python3 coreutils \
	  util-linux
	tests/power-cut/run-power-cut-test $(PACKAGE_BUILD_DIR) \
	  $(PACKAGE_BUILD_DIR)/tools/scale-sim/kav-scale-sim

# Benchmarks and their figures (see bench/README.md).
bench: deps
	$(MAKE) configure-all build
	bench/run-all $(BUILD_DIR)

# Runs every fuzz target with libFuzzer for FUZZ_SECONDS each (clang build in build-fuzz/).
fuzz: deps
	scripts/fuzz

# The long run against the simulated scale (SOAK_MINUTES, default 30).
soak: deps
	$(MAKE) configure-all build
	bench/soak $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
