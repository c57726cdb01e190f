# The two commands of the README: `make run` and `make test`.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
BUILD_PACKAGES := cmake ninja-build g++ pkg-config libgtest-dev libsdl2-dev libhersheyfont-dev \
                  hershey-fonts-data console-setup-linux zlib1g-dev
TEST_PACKAGES := xvfb xdotool x11-apps imagemagick

.PHONY: all deps test-deps configure build run test clean

all: build

deps:
	@scripts/ensure-packages $(BUILD_PACKAGES)

test-deps:
	@scripts/ensure-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	scripts/run-experiment $(BUILD)/rsvp

test: test-deps configure
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure

clean:
	rm -rf $(BUILD)
