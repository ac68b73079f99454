# Thin wrapper over CMake.  `make run` builds and shows the report of a
# freshly booted simulated kernel; `make test` builds and runs every test,
# in the plain build, in the sanitizer build and under the memory checker.
# The sanitizer build uses clang when it is installed, so that the test
# command builds the tree with both compilers.

BUILD ?= build
ASAN_BUILD ?= build-asan
SIMROOT ?= $(CURDIR)/var/sim
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ASAN_CXX ?= $(shell command -v clang++ 2>/dev/null)

.PHONY: all deps build build-asan run test test-plain test-asan test-memcheck install \
    bench clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DTULM_SANITIZE=ON -DTULM_BENCH=OFF \
	    -DCMAKE_BUILD_TYPE=Debug \
	    $(if $(ASAN_CXX),-DCMAKE_CXX_COMPILER=$(ASAN_CXX)) $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The sim root is booted once and kept: later runs show its current state.
run: build
	@[ -e $(SIMROOT)/kernel ] || TULM_SIMROOT=$(SIMROOT) $(BUILD)/sbin/limsim boot
	@TULM_SIMROOT=$(SIMROOT) $(BUILD)/sbin/tulmadm show -V 3

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE memcheck

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The plain build again with every command under valgrind, and the library
# tests case by case under it; killing runs at given system calls needs them bare,
# the tables of hostile roots and full disks run the commands thousands of
# times (their refusals are checked under it one by one), and the fuzz
# targets have their own sanitizers.
test-memcheck: build
	TULM_TEST_MEMCHECK=1 ctest --test-dir $(BUILD) --output-on-failure \
	    -j $(JOBS) -E "KillPoint|HostileRoot.NothingOutside|DiskFull|^fuzz\."

test: test-plain test-asan test-memcheck

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The benchmarks of the code, then whole runs of the commands by instruction
# counts against their budgets.
bench: build
	$(BUILD)/bench/tulm_bench
	bench/instructions $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
