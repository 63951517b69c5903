# Front door: `make run` builds and starts the newest program, `make test`
# builds and runs every test, `make bench` builds the benchmarks in a
# Release build of their own and runs them, `make fuzz` builds the libFuzzer
# harnesses with clang and runs each for FUZZ_SECONDS. All install missing
# Debian packages first.
BUILD ?= build
BENCH_BUILD ?= build-bench
# Medians of five repetitions run in random interleaved order, since the
# machine is shared; frame_bench interleaves its own rounds.
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
JOBS ?= $(shell nproc)
# Tests wait on windows, servers, forked stages and frame pacing about as
# much as they compute: two a core keep the cores busy.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS))))
# What `make run` gives the game (ARGS=zarvo.adf also shows the
# instruction pages), and, for scripts, how many seconds it may run: the
# game then gets SIGTERM, which ends it with every process of it, and the
# run counts as done. Unset, the game runs until Escape; without a display
# nobody can press it, so the private Xvfb's run ends after 30 s.
ARGS ?= -noinstruct zarvo.adf
RUN_SECONDS ?= $(if $(DISPLAY),,30)
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Let a fresh clone in another folder reuse what earlier builds compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# What `make build` (and so `make test`) builds: `all`, or `tests` for the
# test programs and only what they run (the sanitizer pass of CI).
TARGET ?= all

.PHONY: all bootstrap build data run test bench fuzz clean dis-demo dis-stations dis-soak sound-demo game-soak

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(TARGET)

# The game's data set and run folder, under $(BUILD)/game.
data: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) --target game_data -j $(JOBS)

# The game in its run folder, on the display (a private Xvfb when none is
# set). The sound server it starts there stays running, shared.
run: build
	cd $(BUILD)/game/run && $(CURDIR)/scripts/with-xvfb $(if $(RUN_SECONDS),timeout $(RUN_SECONDS)) ./zarvo $(ARGS); \
	  s=$$?; [ $$s = 0 ] || [ -n "$(RUN_SECONDS)" -a $$s = 124 ] || exit $$s

# The software renderer draws in the calling thread: each test's few small
# windows gain nothing from a thread per core in every GL context, and the
# whole run spent a twelfth of its CPU on them. The pixels are the same.
test: build
	LP_NUM_THREADS=$${LP_NUM_THREADS-0} scripts/with-xvfb ctest --test-dir $(BUILD) -L "^run$$" --output-on-failure -j $(TEST_JOBS)

# Users ship optimised builds, so that is what the benchmarks measure.
$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

bench: bootstrap $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target benches
	scripts/with-xvfb sh -c 'for b in $(BENCH_BUILD)/bench/bench_*; do $$b $(BENCH_ARGS) || exit 1; done'

# Ten minutes of the whole game played in a loop (select, start, take off,
# circle and fire, bomb, crash, reset, F9): resident memory, the shared
# arena and the object count against their goals. Not part of `make bench`.
# SOAK_ARGS="--minutes N" shortens it; "--crash-reset" plays ten minutes
# standing at the airfield, crashing and reset, instead.
game-soak: bootstrap $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target game_soak_bench
	LP_NUM_THREADS=$${LP_NUM_THREADS-0} scripts/with-xvfb $(BENCH_BUILD)/bench/game_soak_bench $(SOAK_ARGS)

# The DIS listener and publisher against each other for a few seconds, on
# loopback: the listener reports the entity each second and times it out
# three seconds after the publisher stops.
dis-demo: build
	$(BUILD)/demos/dis_listen --timeout 3 --seconds 9 & \
	sleep 0.5; $(BUILD)/demos/dis_pub --heartbeat 1 --seconds 4; wait

# Two framework DIS stations side by side on a free loopback port: B shows
# A's plane as its own copy; A reads commands from the terminal, and "quit"
# ends both with status 0.
dis-stations: build
	BUILD=$(BUILD) scripts/dis-stations

# Two stations publishing and firing against each other for SECONDS, with
# a report every 10 s; fails when anything grew or was lost. Not part of
# `make test`.
SECONDS ?= 600
dis-soak: build
	scripts/with-xvfb $(BUILD)/demos/dis_soak --seconds $(SECONDS)

# A drone circling the listener and a click every 2 s, played by tnd on a
# free loopback port (on ALSA, or where TND_AUDIO says) for 20 seconds.
sound-demo: build
	BUILD=$(BUILD) scripts/sound-demo

# The harnesses and their instrumented libraries, in a build of their own.
fuzz:
	@scripts/bootstrap fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DPF_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) build-asan $(FUZZ_BUILD)
