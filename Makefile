# Entry points for people and CI. See README.md.
JOBS ?= $(shell nproc)
BUILD ?= build
DEV_BUILD ?= build-dev
BENCH_BUILD ?= build-rel
DEV_PORT ?= 8787
# The end-to-end tests run the program of $(BUILD) against a development
# service of their own on this port.
E2E_PORT ?= 8789

.PHONY: deps build run lint test bench clean

deps:
	@scripts/install-deps
	@scripts/npm-ci

# The built-in service settings point at the end-to-end tests' development
# service, as `make run`'s do at its own.
build: deps
	@cmake -S . -B $(BUILD) -G Ninja -Wno-dev \
	  -DTV_API_BASE=http://127.0.0.1:$(E2E_PORT) -DTV_WEB_BASE=http://127.0.0.1:$(E2E_PORT) \
	  -DTV_SPEECH_ENDPOINT=http://127.0.0.1:$(E2E_PORT)/speech-api/v2/recognize \
	  -DTV_SPEECH_KEY=dev-speech-key \
	  -DTV_UPDATER_PUBKEY=$$(node tools/dev-service/update-key.js $(BUILD)/update-key) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds with the service settings pointing at the local development service,
# starts it, runs the program against it and stops the service afterwards.
run: deps
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display. The program needs a graphical session: run this from a terminal of" \
	       "your desktop session, or set DISPLAY to a running X server." >&2; exit 1; fi
	@cmake -S . -B $(DEV_BUILD) -G Ninja -Wno-dev -DTV_BUILD_TESTS=OFF -DTV_BUILD_BENCH=OFF \
	  -DTV_API_BASE=http://127.0.0.1:$(DEV_PORT) -DTV_WEB_BASE=http://127.0.0.1:$(DEV_PORT) \
	  -DTV_SPEECH_ENDPOINT=http://127.0.0.1:$(DEV_PORT)/speech-api/v2/recognize \
	  -DTV_SPEECH_KEY=dev-speech-key \
	  -DTV_UPDATER_PUBKEY=$$(node tools/dev-service/update-key.js $(DEV_BUILD)/update-key) >/dev/null
	@cmake --build $(DEV_BUILD) -j $(JOBS) --target taviren-voice
	@TV_UPDATE_KEY_DIR=$(DEV_BUILD)/update-key scripts/run-dev $(DEV_BUILD)/src/app/taviren-voice $(DEV_PORT)

# Formatting and lint rules of the C++ and JavaScript sources; `scripts/lint
# --fix` applies them. The tests check them first, so main stays formatted.
lint: deps
	@scripts/lint --check

test: lint build
	@scripts/run-tests $(BUILD)

# Benchmarks are measured in a Release build of their own.
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DTV_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-bench $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(DEV_BUILD) $(BENCH_BUILD)
