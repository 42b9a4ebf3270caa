# The front door. Meson does the building; see README.md for what each target is for.

# Debian's own interpreter is the one that apt's NumPy and PyGObject serve.
PYTHON ?= $(firstword $(wildcard /usr/bin/python3) $(if $(wildcard /etc/debian_version),/usr/bin/python3,python3))
VIEWER ?= enabled
JOBS ?= $(shell nproc)
PYTEST_ARGS ?=
FUZZ_SECONDS ?= 120

COMMA := ,

PACKAGES := scripts/install-packages build $(if $(filter disabled,$(VIEWER)),,viewer)
SOURCES = $(shell find toolkit lib python radial tests bench fuzz -name '*.cpp' -o -name '*.h')
PYTEST := $(PYTHON) -m pytest -q -n $(JOBS) $(PYTEST_ARGS)
export OPENBLAS_NUM_THREADS := 1

# For the shell, between single quotes.
quoted = '$(subst ','\'',$(1))'

# $(call setup_options,the modules' folder,Meson options)
setup_options = -Dpython=$(PYTHON) -Dpython.platlibdir=$(CURDIR)/$(1) \
    -Dpython.purelibdir=$(CURDIR)/$(1) -Dviewer=$(VIEWER) -Dwerror=$(if $(CI),true,false) $(2)

# $(call build,Meson's folder,the modules' folder,Meson options[,the targets, if not all])
# Meson configures a folder again only when it has none or the options have changed: ninja itself
# regenerates the build when a meson.build changes. It installs only what has changed. Off a
# terminal, ninja is quiet, so a line says first that there is building to do.
define build
	@if ! test -f $(1)/build.ninja || \
	    test "$$(cat $(1)/setup-options 2>/dev/null)" != $(call quoted,$(call setup_options,$(2),$(3))); \
	then \
	    echo "configuring $(1) with Meson (its log: $(1).log)"; \
	    meson setup $(if $(wildcard $(1)/build.ninja),--reconfigure) $(1) \
	        $(call setup_options,$(2),$(3)) >$(1).log || { cat $(1).log; exit 1; }; \
	    printf '%s\n' $(call quoted,$(call setup_options,$(2),$(3))) >$(1)/setup-options; \
	fi
	@test -t 1 || ! ninja -C $(1) -n $(4) | grep -q '^\[' || \
	    echo "building $(1) with ninja, quietly: a first build takes some minutes"
	@ninja -C $(1) -j $(JOBS) $$(test -t 1 || echo --quiet) $(4)
	@$(PYTHON) scripts/install-changed $(1)
endef

# Python itself is not instrumented, so the sanitizer's run time is loaded ahead of it, and leaks
# are checked only in the C++ tests.
SANITIZER_OPTIONS := allocator_may_return_null=1:abort_on_error=1
SANITIZED_PYTHON = env PYTHONMALLOC=malloc ASAN_OPTIONS=$(SANITIZER_OPTIONS):detect_leaks=0 \
    LD_PRELOAD="$(shell g++ -print-file-name=libasan.so) $(shell g++ -print-file-name=libstdc++.so)"

# The instruction sets that a build can limit its hot loops to, each measured by `make bench` in a
# build of its own under CLONE_BUILDS (another folder there keeps another compiler's apart).
CLONES := default v3 v4
CLONE_BUILDS ?= build
MODULE_SUFFIX = $(shell $(PYTHON) -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
CLONE_TARGETS = toolkit/python/_Korvane$(MODULE_SUFFIX) radial/_Radiform$(MODULE_SUFFIX) \
    bench/direct_sum

.PHONY: all demo test sanitize install-check bench bench-full $(CLONES:%=clone-%) fuzz format format-check lint \
    clean

all:
	@$(PACKAGES)
	@mkdir -p build
	$(call build,build/release,build/python,-Dtests=true)

# The scan's name is passed as it was given, never expanded: a `$` in it stays, and `$(shell ...)`
# does not run. Nor does make put it in the environment, which would expand it.
unexport SCAN
demo: all
	@$(PACKAGES) demo
	PYTHONPATH=build/python $(if $(DISPLAY),,scripts/headless) $(PYTHON) examples/scan_to_surface.py \
	    $(if $(value SCAN),-- $(call quoted,$(value SCAN)))

# The tests load a build for each instruction set: one that this processor runs must run it (and the
# one that the optimised build picks give its bits), one that it lacks must refuse to load. Only the
# files with hot loops differ between them once preprocessed, and the compiler cache serves the rest.
TEST_CLONES = $(if $(filter x86_64,$(shell uname -m)),$(CLONES:%=clone-%))

# A promise of the numerical code must hold in every instruction set, not only in the one that the
# optimised build picks here: its tests run again on each clone that this processor runs.
CLONE_TESTS := tests/toolkit/fit tests/toolkit/eval tests/toolkit/surface

test: all $(TEST_CLONES)
	@$(PACKAGES) test
	scripts/headless meson test -C build/release --no-rebuild --print-errorlogs --num-processes $(JOBS) -t 3
	PYTHONPATH=$(CURDIR)/build/python CLONE_BUILDS=$(CLONE_BUILDS) scripts/headless $(PYTEST)
	@for clone in $(TEST_CLONES:clone-%=%); do \
	    modules=$(CURDIR)/$(CLONE_BUILDS)/clone-$$clone/python; \
	    if PYTHONPATH=$$modules $(PYTHON) -c 'import Korvane' 2>/dev/null; then \
	        echo "The numerical tests on clone-$$clone:"; \
	        PYTHONPATH=$$modules $(PYTEST) -p no:cacheprovider $(CLONE_TESTS) || exit; \
	    else \
	        echo "clone-$$clone: this processor cannot run it"; \
	    fi; \
	done

sanitize: export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
sanitize:
	@$(PACKAGES) test
	@mkdir -p build/sanitize
	$(call build,build/sanitize/meson,build/sanitize/python,-Dtests=true -Doptimization=1 \
	    -Dcpp_args='-g1 -fsanitize=float-cast-overflow -D_GLIBCXX_ASSERTIONS' \
	    -Db_sanitize=address$(COMMA)undefined -Db_lundef=false)
	ASAN_OPTIONS=$(SANITIZER_OPTIONS) G_SLICE=always-malloc scripts/headless \
	    meson test -C build/sanitize/meson --no-rebuild --print-errorlogs --num-processes $(JOBS) -t 10
	PYTHONPATH=$(CURDIR)/build/sanitize/python G_SLICE=always-malloc scripts/headless \
	    $(SANITIZED_PYTHON) $(PYTEST)

# Installs into a fresh environment as a user would.
install-check:
	@$(PACKAGES) wheel
	rm -rf build/venv
	$(PYTHON) -m venv --system-site-packages build/venv
	build/venv/bin/pip install --quiet --no-build-isolation --no-index .
	cd build/venv && bin/python -I -c 'import Korvane, _Radiform, tovel2'

# `make bench` is the short run, a few minutes: the key figures of each benchmark at a modest size
# and a few scans, or in full the benchmarks that BENCH names; `make bench-full` runs them all.
bench bench-full: all $(CLONES:%=clone-%)
	@$(PACKAGES) bench
	PYTHONPATH=$(CURDIR)/build/python BENCH_CLONES=$(CLONE_BUILDS) scripts/headless \
	    $(PYTHON) bench/run.py $(if $(filter bench-full,$@),,$(if $(BENCH),$(BENCH),--quick))

# Only what the benchmark of each instruction set needs: the modules and the direct sum.
$(CLONES:%=clone-%): VIEWER := disabled
$(CLONES:%=clone-%): clone-%:
	@$(PACKAGES)
	@mkdir -p $(CLONE_BUILDS)
	$(call build,$(CLONE_BUILDS)/clone-$*,$(CLONE_BUILDS)/clone-$*/python,-Dtests=true \
	    -Dhot_loops=$*,$(CLONE_TARGETS))

# The corpora stay in build/fuzz, so that each run goes on from the last; a harness may have seeds
# in fuzz/corpus.
fuzz:
	@scripts/install-packages build fuzz
	@test -f build/fuzz/build.ninja || CXX=clang++ meson setup build/fuzz -Dpython=$(PYTHON) \
	    -Dviewer=disabled -Dfuzzers=true -Doptimization=1 -Db_sanitize=address,undefined \
	    -Db_lundef=false -Dcpp_args='-g1 -fsanitize=fuzzer-no-link -fno-sanitize-recover=all'
	@ninja -C build/fuzz -j $(JOBS) --quiet fuzzers
	cd build/fuzz && for name in $(basename $(notdir $(wildcard fuzz/*.cpp))); do \
	    mkdir -p corpus/$$name && fuzz/$$name -dict=$(CURDIR)/fuzz/words.dict -timeout=10 \
	    -max_total_time=$(FUZZ_SECONDS) -verbosity=0 -print_final_stats=1 corpus/$$name \
	    $$(test -d $(CURDIR)/fuzz/corpus/$$name && echo $(CURDIR)/fuzz/corpus/$$name) || exit; done

format:
	@scripts/install-packages format
	@clang-format -i $(SOURCES) </dev/null >/dev/null

format-check:
	@scripts/install-packages format
	@clang-format --dry-run --Werror $(SOURCES) </dev/null

lint: all
	@scripts/install-packages lint
	@find toolkit lib python radial -name '*.cpp' | \
	    xargs -P $(JOBS) -n 4 clang-tidy -p build/release --quiet --extra-arg=-w

clean:
	rm -rf build
