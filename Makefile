# Set-up and build on a fresh Debian 12 machine (as root):
#   make run   installs what is missing, builds, starts the program
#   make test  installs what is missing, builds, runs every test with ctest
#   make screenshots  builds, then redraws the README's pictures in docs/
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
PACKAGES := cmake ninja-build g++ make qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev \
            libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
EXAMPLE ?= examples/natural-spline.xml

.PHONY: all deps configure build run test screenshots clean

all: build

# Installs only the packages that are absent, so a prepared machine skips apt.
deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/shell/quovara $(EXAMPLE)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=$${QT_QPA_PLATFORM:-offscreen} ctest --output-on-failure -j $(JOBS)

screenshots: build
	bash tools/screenshots.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
