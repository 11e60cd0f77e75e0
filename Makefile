# Thin wrapper over CMake.
#   make          build everything into build/
#   make test     build, then run every test through ctest (about 4 GiB of memory
#                 for the bigmem tests; ctest -LE bigmem leaves them out)
#   make demo     build the programs, then convert the bundled sample inputs (into demo/)
#   make bench    build, then run the benchmark scripts in bench/
#   make install  install programs, manual pages and the frame stream library
#                 under PREFIX (DESTDIR=<folder> stages them there instead)
#   make uninstall  remove what make install installed under PREFIX (and DESTDIR)

BUILD   ?= build
PREFIX  ?= /usr/local
DESTDIR ?=
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure test demo bench fuzz install install-built uninstall clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh tools/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

# Tests that skip themselves are listed at the end with their reasons.
test: all
	@status=0; (cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || status=$$?; \
	sh tests/skip_reasons.sh $(BUILD); exit $$status

# Only the programs that the demo runs are built.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	sh examples/demo.sh $(BUILD) demo

bench: all
	sh bench/run.sh $(BUILD)

fuzz:
	sh fuzz/run.sh

install: all
	@$(MAKE) --no-print-directory install-built

# Installs what is built, stripped, and lists the files where they landed,
# DESTDIR in front (CMake's own manifest leaves it out). Each install root
# (DESTDIR and PREFIX together) has a list of its own, which make uninstall
# with the same DESTDIR and PREFIX removes: a staged install never touches
# the list of a live one, nor the live files.
installed = $(BUILD)/installs$(abspath $(DESTDIR)$(PREFIX))/files.txt

install-built:
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip
	mkdir -p "$(dir $(installed))"
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > "$(installed)"

# The folders of the project's own name go too, once empty.
uninstall:
	@if [ -f "$(installed)" ]; then \
		xargs -d '\n' rm -fv < "$(installed)" && \
		xargs -d '\n' -n 1 dirname < "$(installed)" | sort -u | grep '/mediadump$$' | \
			xargs -r -d '\n' rmdir --ignore-fail-on-non-empty && \
		rm -f "$(installed)"; \
	else echo "Nothing to uninstall in $(DESTDIR)$(PREFIX): $(installed) is missing."; fi

clean:
	rm -rf $(BUILD) demo
