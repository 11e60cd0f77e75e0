# Thin wrapper over CMake.
#   make          build everything into build/
#   make test     build, then run every test through ctest
#   make demo     build, then convert the bundled sample inputs (into demo/)
#   make bench    build, then run the benchmark scripts in bench/
#   make install  install programs and manual pages under PREFIX

BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure test demo bench fuzz install uninstall clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh tools/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	sh examples/demo.sh $(BUILD) demo

bench: all
	sh bench/run.sh $(BUILD)

fuzz:
	sh fuzz/run.sh

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

uninstall:
	@if [ -f $(BUILD)/install_manifest.txt ]; then \
		xargs rm -fv < $(BUILD)/install_manifest.txt; \
	else echo "Nothing to uninstall: $(BUILD)/install_manifest.txt is missing."; fi

clean:
	rm -rf $(BUILD) demo
