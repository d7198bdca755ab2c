# Set-up, build and tests of the velmora R package and its C++ kernels.
# `make help` lists every target with one line, by group. `make demo` and
# `make test` (the CI gate) do all the set-up; the set-up targets (setup,
# setup-fuzz, setup-bench, setup-checks, setup-site) are the only ones that
# install, and every other target expects the tools to be there. The inner
# loop while working: `make test-fast` (the R tests against an installed
# build, FILTER=name for some files, and the C++ suite without sanitizers).
SHELL := /bin/bash
comma := ,
PKG := velmora
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
BUILD := build
TARBALL := $(PKG)_$(VERSION).tar.gz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Library that `make install` writes to; empty means R's default library.
R_LIB ?=
R_ENV = $(if $(R_LIB),R_LIBS="$(abspath $(R_LIB))$${R_LIBS:+:$$R_LIBS}")

# samtools and Biostrings serve the tests: a SAM file written from Biostrings'
# phiX174 reads is read back with samtools, and with GenomicAlignments;
# ShortRead reads FASTQ in chunks in the SAM test and the vignette. The future
# packages run the tests of the future engine; slurm-wlm and munge a one-node
# Slurm cluster that the tests start (tests/testthat/slurm-start.sh, as root)
# to run batches as jobs. knitr, rmarkdown and pandoc build the vignette;
# withr and spelling serve the tests.
DEBIAN_R := r-base-dev r-cran-rcpp r-cran-testthat r-cran-cli r-cran-withr \
  r-bioc-biostrings samtools r-bioc-shortread r-bioc-genomicalignments \
  r-cran-future r-cran-future.apply r-cran-progressr r-cran-future.batchtools \
  slurm-wlm munge \
  r-cran-spelling r-cran-knitr r-cran-rmarkdown pandoc
# g++-aarch64-linux-gnu and qemu-user: the suite cross-built for 64-bit ARM
# and run under emulation (cpp-test-aarch64). clang, qemu-user and pkg-config
# serve consumer-test (the second compiler; runs as older x86-64 CPUs; the
# check of velmora.pc).
DEBIAN_CPP := cmake g++ make libgtest-dev g++-aarch64-linux-gnu qemu-user clang pkg-config

DEBIAN_BENCH_R := r-cran-bench r-cran-stringdist r-bioc-biostrings r-cran-maps wamerican

.PHONY: readme help test-r test-fast
.PHONY: setup setup-fuzz setup-bench build install demo check check-memory cpp-build cpp-test
.PHONY: cpp-test-aarch64 cpp-test-sanitize cpp-test-thread fuzz-r test clean bench-r bench-r-scale bench-long
.PHONY: bench-match bench-match-run bench-r-scale-run bench-pairs bench-pairs-run
.PHONY: stress stress-edit stress-sw fuzz fuzz-build fuzz-edit fuzz-sw
.PHONY: bench bench-build bench-edit bench-sw
.PHONY: setup-checks setup-site check-cran check-bioc site site-check consumer-test bench-compile

# `make help`: every target with its line, by group. A target's line is the
# text after "## group:" on its rule line; one without it is listed apart.
help: ## start: this list
	@awk -F':' '/^[a-zA-Z0-9_.-]+:([^=]|$$)/ && !/^\.PHONY/ && !/^[^:]+: *[A-Z_]+ *[?:+]?=/ { \
	    name = $$1; i = index($$0, "## "); \
	    if (i) { d = substr($$0, i + 3); g = d; sub(/:.*/, "", g); sub(/^[^:]*: */, "", d); } \
	    else { g = "not described"; d = ""; } \
	    if (!(name in done)) { done[name] = 1; line[g] = line[g] sprintf("  %-20s %s\n", name, d); \
	      if (!(g in seen)) { seen[g] = 1; order[++n] = g } } } \
	  END { for (k = 1; k <= n; k++) printf "%s:\n%s", order[k], line[order[k]] }' $(MAKEFILE_LIST)

# The inner loop: the R tests against an installed build, and the C++ suite
# without sanitizers. FILTER picks test files by name (testthat's filter).
FILTER ?=
TEST_R = testthat::test_dir("tests/testthat", package = "$(PKG)", load_package = "installed", \
  stop_on_failure = TRUE, reporter = "summary"$(if $(FILTER),$(comma) filter = "$(FILTER)"))
# It installs from the working tree without R CMD build (no vignette), only
# when a file the package is built from changed since (the stamp lives in
# the installed package, so any other install replaces it), and keeps the
# objects in src/ so that an install compiles only what changed. The tests
# that start processes (workers, clusters, child R sessions, Slurm) are
# skipped unless SLOW=1: skip_if_quick() in tests/testthat/helper-child.R.
SLOW ?=
TREE_INSTALL := $(BUILD)/Rlib/$(PKG)/installed-from-tree
PKG_SOURCES := DESCRIPTION NAMESPACE \
  $(shell find R src inst man -type f ! -name '*.o' ! -name '*.so' ! -name '*.dll' 2>/dev/null)
$(TREE_INSTALL): $(PKG_SOURCES)
	mkdir -p $(BUILD)/Rlib
	R CMD INSTALL --no-test-load --library=$(BUILD)/Rlib .
	touch $@

test-r: R_LIB = $(BUILD)/Rlib
test-r: $(TREE_INSTALL) ## inner loop: the R tests against the package installed into build/Rlib (FILTER=name for some files, SLOW=1 for the tests that start processes)
	NOT_CRAN=true $(if $(SLOW),,VELMORA_TEST_QUICK=true) $(R_ENV) Rscript -e '$(TEST_R)'

test-fast: test-r cpp-test ## inner loop: test-r and cpp-test

setup: ## start: install the Debian packages the build and the tests need
	bash dev/setup.sh $(DEBIAN_R) $(DEBIAN_CPP)

build: ## start: R CMD build the package into build/
	mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-manual ..

install: build ## start: build and install the package (R_LIB=dir for a library of your own)
	$(if $(R_LIB),mkdir -p $(R_LIB))
	R CMD INSTALL $(if $(R_LIB),--library=$(R_LIB)) $(BUILD)/$(TARBALL)

demo: setup ## start: set-up, install, and align two examples
	$(MAKE) --no-print-directory install
	$(R_ENV) Rscript dev/demo.R

# README.md from README.Rmd: every output in it comes from running its code
# against the package installed into $(BUILD)/Rlib.
readme: R_LIB = $(BUILD)/Rlib
readme: install ## start: render README.md from README.Rmd against the installed package
	$(R_ENV) Rscript -e 'rmarkdown::render("README.Rmd", quiet = TRUE)'

# R CMD check must end without ERROR or WARNING; NOTEs are reported only.
# NOT_CRAN=true also runs what CRAN's machines skip: the snapshot tests
# (expect_snapshot skips them on CRAN) and the tests that start R processes of
# their own (the memory-exhaustion test under ulimit, the bounded bad-input
# campaign, the socket cluster).
check: build ## gate: R CMD check (ERROR or WARNING fails)
	cd $(BUILD) && _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false NOT_CRAN=true \
	  R CMD check --no-manual $(TARBALL)
	@status=$$(sed -n 's/^Status: //p' $(BUILD)/$(PKG).Rcheck/00check.log); \
	  echo "R CMD check status: $$status"; \
	  if grep -qE 'ERROR|WARNING' <<<"$$status"; then exit 1; fi

# R CMD check as CRAN runs it (--as-cran, offline, two cores at most), under
# strace counting the processes it starts; see dev/check-cran.sh for what
# fails it. qpdf: the check of PDF size reduction needs it.
DEBIAN_CHECKS := qpdf strace r-bioc-bioccheck
setup-checks: setup ## archives: install qpdf, strace and BiocCheck
	bash dev/setup.sh $(DEBIAN_CHECKS)

check-cran: setup-checks ## archives: R CMD check --as-cran offline, processes counted
	$(MAKE) --no-print-directory build
	bash dev/check-cran.sh $(BUILD) $(TARBALL)

# Bioconductor's BiocCheck, offline: BiocManager reads its version map from
# dev/bioc-config.yaml, and the deprecated-package check (a download) is off.
# The other checks that need the network say so and go on. Fails on an ERROR;
# its style NOTEs are reported only (README, "Contributing").
check-bioc: setup-checks ## archives: BiocCheck, offline
	$(MAKE) --no-print-directory build
	cd $(BUILD) && rm -rf $(PKG).BiocCheck && set -o pipefail && \
	  BIOCONDUCTOR_CONFIG_FILE=file://$(abspath dev/bioc-config.yaml) \
	  Rscript -e 'BiocCheck::BiocCheck("$(TARBALL)", `no-check-deprecated` = TRUE)' 2>&1 \
	  | grep -v -e '^Warning in ' -e "^  URL '" | tee bioccheck.log
	@result=$$(grep -E '^[0-9]+ ERRORS? \|' $(BUILD)/bioccheck.log); \
	  echo "BiocCheck: $$result"; grep -q '^0 ERRORS' <<<"$$result"

# The pkgdown site (README as home page, reference index by topic, the
# vignette as article) built into docs/ from the package installed into
# $(BUILD)/Rlib-site; docs/ is not committed. pkgdown.internet = FALSE: no
# look-up of the package on CRAN or Bioconductor.
DEBIAN_SITE := r-cran-pkgdown chromium
SITE_LIB := $(BUILD)/Rlib-site
BUILD_SITE := options(pkgdown.internet = FALSE); \
  pkgdown::build_site(".", preview = FALSE, install = FALSE, new_process = FALSE)
setup-site: setup ## site: install pkgdown and chromium
	bash dev/setup.sh $(DEBIAN_SITE)

site: setup-site ## site: the pkgdown site into docs/
	$(MAKE) --no-print-directory install R_LIB=$(SITE_LIB)
	R_LIBS=$(abspath $(SITE_LIB)) Rscript -e '$(BUILD_SITE)'

# Screenshots of the home page, the reference index and the article by
# headless Chromium into $(BUILD)/site-check, and a check of every internal
# link and image of the site (dev/site-links.R).
site-check: site ## site: screenshots of the site and a check of its links
	bash dev/site-check.sh docs $(BUILD)/site-check

cpp-build: ## inner loop: build the C++ suite (no sanitizers) into build/cpp
	cmake -S cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/cpp -j $(JOBS)

cpp-test: cpp-build ## inner loop: the C++ suite (no sanitizers)
	ctest --test-dir $(BUILD)/cpp --output-on-failure -j $(JOBS)

# The C++ suite cross-built for 64-bit ARM (GoogleTest built from Debian's
# sources) and run under qemu-aarch64: exactness of the code ARM machines get,
# the portable vector rows among it (NEON); no timing means anything here.
# Left out: the address-space-limit test, as qemu-user does not hold the
# guest's allocations to RLIMIT_AS. Ends with the row dispatch picks there.
AARCH64 := $(BUILD)/cpp-aarch64
cpp-test-aarch64: ## gate: the C++ suite cross-built for aarch64 and run under qemu
	cmake -S cpp -B $(AARCH64) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(abspath cpp/aarch64-toolchain.cmake) \
	  -DVELMORA_GTEST_SOURCE=/usr/src/googletest
	cmake --build $(AARCH64) -j $(JOBS)
	ctest --test-dir $(AARCH64) --output-on-failure -j $(JOBS) -E 'AllocationFailureIsBadAlloc'
	qemu-aarch64 -L /usr/aarch64-linux-gnu $(AARCH64)/velmora_tests \
	  --gtest_filter=SWDispatch.PortableRowWhereNoWiderRowRuns | grep 'runs row'

# The C++ core used by another project (dev/consumer) every way: CMake's
# add_subdirectory, FetchContent and find_package, plain -I and pkg-config,
# with g++ and clang++, C++17 and C++20, strict warnings and -Werror, a unit
# built for AVX2 linked with the default one; each program run natively and
# under qemu as CPUs without AVX and without SSE4.1 (dev/consumer/test.sh).
CONSUMER := $(BUILD)/consumer
consumer-test: ## gate: the C++ core used by another project, every route and compiler, under qemu
	bash dev/consumer/test.sh $(CONSUMER) $(VERSION) $(JOBS)

# Compile time of one unit that includes the header (header-only form) beside
# one that includes it for the compiled form and one that includes <iostream>.
bench-compile: ## benchmarks: compile time of a unit with the header, header-only and compiled forms
	bash dev/compile-time.sh $(BUILD)/compile-time

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report aborts the test that triggered it.
SANITIZER_ENV := ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cpp-test-sanitize: ## gate: the C++ suite under AddressSanitizer and UBSan
	cmake -S cpp -B $(BUILD)/cpp-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON
	cmake --build $(BUILD)/cpp-sanitize -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir $(BUILD)/cpp-sanitize --output-on-failure -j $(JOBS)

# Every kernel from eight threads at once under ThreadSanitizer.
cpp-test-thread: ## gate: every kernel from eight threads under ThreadSanitizer
	cmake -S cpp -B $(BUILD)/cpp-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TSAN=ON
	cmake --build $(BUILD)/cpp-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 \
	  ctest --test-dir $(BUILD)/cpp-tsan --output-on-failure -j $(JOBS)

# The testthat suite against the package built with AddressSanitizer and
# UndefinedBehaviorSanitizer (dev/asan-Makevars). R itself is not
# instrumented: the sanitizer runtime is preloaded, and leak detection is off
# because R keeps much of what it allocates until exit. Any report in the
# package's code aborts R, which fails the target; the log is also searched.
ASAN_RUNTIME = $(shell g++ -print-file-name=libasan.so)
TEST_INSTALLED = testthat::test_dir("tests/testthat", package = "$(PKG)", \
  load_package = "installed", stop_on_failure = TRUE, reporter = "summary")
check-memory: build ## gate: the R tests against the package built with ASan and UBSan
	mkdir -p $(BUILD)/Rlib-asan
	R_MAKEVARS_USER=$(abspath dev/asan-Makevars) R CMD INSTALL --preclean --no-test-load \
	  --library=$(BUILD)/Rlib-asan $(BUILD)/$(TARBALL)
	set -o pipefail; NOT_CRAN=true LD_PRELOAD=$(ASAN_RUNTIME) \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_may_return_null=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  R_LIBS=$(abspath $(BUILD)/Rlib-asan) Rscript -e '$(TEST_INSTALLED)' 2>&1 \
	  | tee $(BUILD)/check-memory.log
	! grep -nE 'ERROR: AddressSanitizer|runtime error:' $(BUILD)/check-memory.log

# The full bad-input campaign (a bounded run is part of the testthat suite):
# FUZZ_CALLS calls drawn from FUZZ_SEED, in child processes, JOBS at a time.
FUZZ_CALLS ?= 100000
FUZZ_SEED ?= 1
fuzz-r: ## long runs: the full bad-input campaign of the R functions (FUZZ_CALLS calls)
	$(MAKE) install R_LIB=$(BUILD)/Rlib-fuzz
	R_LIBS=$(abspath $(BUILD)/Rlib-fuzz) Rscript tests/testthat/fuzz-campaign.R \
	  $(FUZZ_CALLS) $(FUZZ_SEED) 10000 $(JOBS)

TEST_STEPS := check cpp-test cpp-test-aarch64 consumer-test cpp-test-sanitize cpp-test-thread check-memory
test: setup ## gate: set-up, then every step below (what CI runs)
	$(MAKE) --no-print-directory $(TEST_STEPS)
	@echo "test steps: $(words $(TEST_STEPS)) passed, 0 failed"

# R-level benchmarks, run against the package installed into $(BUILD)/Rlib.
#   bench-r        velmora against adist, stringdist and Biostrings
#   bench-r-scale  the R layer's goals: one-call costs against stringdist, the
#                  serial path against a bare loop, workers, batch sizes and
#                  peak memory (bench-r-scale-run without the set-up)
#   bench-long     one read against references past the cell limit
#   bench-match    edit_matrix() and edit_match() against stringdist and adist
#                  (bench-match-run without the set-up)
#   bench-pairs    edit_pairs()'s goals: exact, names against stringdist, a
#                  cross join, 10^6 barcodes (bench-pairs-run without the set-up)
bench-r: R_LIB = $(BUILD)/Rlib
bench-r: install ## benchmarks: R functions beside adist, stringdist and Biostrings
	$(R_ENV) Rscript dev/bench.R

bench-r-scale: setup-bench ## benchmarks: the R layer: one pair, 10^5-10^6 pairs, workers (set-up first)
	$(MAKE) --no-print-directory bench-r-scale-run

bench-r-scale-run: R_LIB = $(BUILD)/Rlib
bench-r-scale-run: install ## benchmarks: bench-r-scale without the set-up
	$(R_ENV) Rscript dev/scale.R

# One 150-byte read against 10^5, 10^6 and 10^7 bytes (aligned in windows
# past the cell limit): time against the reference's length.
bench-long: R_LIB = $(BUILD)/Rlib
bench-long: install ## benchmarks: reads against references past the cell limit
	$(R_ENV) Rscript dev/bench-long.R

bench-match: setup-bench ## benchmarks: edit_matrix() and edit_match() beside stringdist (set-up first)
	$(MAKE) --no-print-directory bench-match-run

bench-match-run: R_LIB = $(BUILD)/Rlib
bench-match-run: install ## benchmarks: bench-match without the set-up
	$(R_ENV) Rscript dev/bench-match.R

bench-pairs: setup-bench ## benchmarks: edit_pairs()'s goals: exact, speed, 10^6 barcodes (set-up first)
	$(MAKE) --no-print-directory bench-pairs-run

bench-pairs-run: R_LIB = $(BUILD)/Rlib
bench-pairs-run: install ## benchmarks: bench-pairs without the set-up
	$(R_ENV) Rscript dev/bench-pairs.R

# Differential runs of every kernel variant against the literal kernels, with
# many more random cases than `make test`.
STRESS_CASES ?= 1000000
stress: stress-edit stress-sw ## long runs: stress-edit and stress-sw

STRESS_SEED ?= 1
stress-edit: cpp-build ## long runs: STRESS_CASES random cases through every edit row against the reference
	$(BUILD)/cpp/stress edit $(STRESS_CASES) $(STRESS_SEED) $(JOBS)

stress-sw: cpp-build ## long runs: STRESS_CASES random cases through every local row against the reference
	$(BUILD)/cpp/stress sw $(STRESS_CASES) $(STRESS_SEED) $(JOBS)

# libFuzzer targets, built by CMake with clang's fuzzer, address and UB
# sanitizers; FUZZ_SECONDS each, corpora and crash inputs under build/fuzz.
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++

setup-fuzz: ## long runs: install clang for the fuzzers
	bash dev/setup.sh clang libclang-rt-14-dev cmake

fuzz-build: ## long runs: build the libFuzzer targets
	cmake -S cpp -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_FUZZERS=ON
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target edit_fuzz sw_fuzz

fuzz-edit: fuzz-build ## long runs: fuzz the edit kernels for FUZZ_SECONDS
	mkdir -p $(BUILD)/fuzz/edit_corpus
	$(BUILD)/fuzz/edit_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
	  -artifact_prefix=$(BUILD)/fuzz/edit- $(BUILD)/fuzz/edit_corpus

fuzz-sw: fuzz-build ## long runs: fuzz the local kernels for FUZZ_SECONDS
	mkdir -p $(BUILD)/fuzz/sw_corpus
	$(BUILD)/fuzz/sw_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=1200 -print_final_stats=1 \
	  -artifact_prefix=$(BUILD)/fuzz/sw- $(BUILD)/fuzz/sw_corpus

fuzz: setup-fuzz ## long runs: set-up, fuzz-edit and fuzz-sw
	$(MAKE) --no-print-directory fuzz-edit fuzz-sw

# Kernel benchmarks beside their peers (edlib and WFA2-lib; parasail, SSW and
# bwa's ksw), and the R-level benchmark (bench, stringdist and Biostrings from Debian).
setup-bench: setup ## benchmarks: install the peers (edlib, WFA2-lib, parasail, SSW, ksw, stringdist, ...)
	bash dev/setup.sh libedlib-dev libwfa2-dev libparasail-dev libssw-dev libbwa-dev zlib1g-dev \
	  $(DEBIAN_BENCH_R)

bench-build: ## benchmarks: build the kernel benchmarks
	cmake -S cpp -B $(BUILD)/cpp-bench -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF \
	  -DVELMORA_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD)/cpp-bench -j $(JOBS) --target edit_bench sw_bench

bench-edit: bench-build ## benchmarks: the edit kernels beside WFA2-lib and edlib
	$(BUILD)/cpp-bench/edit_bench

bench-sw: bench-build ## benchmarks: the local kernels beside parasail, SSW and ksw
	$(BUILD)/cpp-bench/sw_bench

bench: setup-bench ## benchmarks: set-up, bench-edit, bench-sw and bench-r
	$(MAKE) --no-print-directory bench-edit bench-sw bench-r

clean: ## start: remove build/
	rm -rf $(BUILD)
