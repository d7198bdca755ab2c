# Set-up, build and tests of the velmora R package and its C++ kernels.
#   make demo   install what is missing, build and install the package, align two examples
#   make test   the same set-up, then R CMD check and the C++ test suite
SHELL := /bin/bash
PKG := velmora
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
BUILD := build
TARBALL := $(PKG)_$(VERSION).tar.gz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Library that `make install` writes to; empty means R's default library.
R_LIB ?=
R_ENV := $(if $(R_LIB),R_LIBS="$(abspath $(R_LIB))$${R_LIBS:+:$$R_LIBS}")

DEBIAN_R := r-base-dev r-cran-rcpp r-cran-testthat
DEBIAN_CPP := cmake g++ make libgtest-dev

.PHONY: setup build install demo check cpp-test test clean \
  stress stress-sw fuzz fuzz-sw bench bench-sw

setup:
	bash dev/setup.sh $(DEBIAN_R) $(DEBIAN_CPP)

build: setup
	mkdir -p $(BUILD)
	cd $(BUILD) && R CMD build --no-manual ..

install: build
	$(if $(R_LIB),mkdir -p $(R_LIB))
	R CMD INSTALL $(if $(R_LIB),--library=$(R_LIB)) $(BUILD)/$(TARBALL)

demo: install
	$(R_ENV) Rscript dev/demo.R

# R CMD check must end without ERROR or WARNING; NOTEs are reported only.
check: build
	cd $(BUILD) && _R_CHECK_SYSTEM_CLOCK_=0 _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --no-manual $(TARBALL)
	@status=$$(sed -n 's/^Status: //p' $(BUILD)/$(PKG).Rcheck/00check.log); \
	  echo "R CMD check status: $$status"; \
	  if grep -qE 'ERROR|WARNING' <<<"$$status"; then exit 1; fi

cpp-test: setup
	cmake -S cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/cpp -j $(JOBS)
	ctest --test-dir $(BUILD)/cpp --output-on-failure -j $(JOBS)

test: check cpp-test

# Long differential run of every kernel variant against the literal kernels.
STRESS_CASES ?= 1000000
stress: stress-sw

stress-sw: setup
	cmake -S cpp -B $(BUILD)/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD)/cpp -j $(JOBS) --target sw_stress
	$(BUILD)/cpp/sw_stress $(STRESS_CASES)

# libFuzzer runs (clang), FUZZ_SECONDS each; the corpus stays in build/fuzz.
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=all -Isrc
fuzz: fuzz-sw

fuzz-sw:
	bash dev/setup.sh clang libclang-rt-14-dev
	mkdir -p $(BUILD)/fuzz/sw_corpus
	clang++ $(FUZZ_FLAGS) cpp/fuzz/sw_fuzz.cpp -o $(BUILD)/fuzz/sw_fuzz
	$(BUILD)/fuzz/sw_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=1200 \
	  -print_final_stats=1 $(BUILD)/fuzz/sw_corpus

# Benchmarks against the peers, installed here when missing.
bench: bench-sw

bench-sw: setup
	bash dev/setup.sh libparasail-dev libssw-dev libbenchmark-dev
	cmake -S cpp -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release \
	  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD)/bench -j $(JOBS) --target sw_bench
	$(BUILD)/bench/sw_bench

clean:
	rm -rf $(BUILD)
