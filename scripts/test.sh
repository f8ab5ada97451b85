#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test.
#   scripts/test.sh              the plain build (build/)
#   scripts/test.sh --sanitize   the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer
#                                (asan, in build-asan/), the task, coalescer and device-manager tests under
#                                ThreadSanitizer (tsan, build-tsan/), and each fuzz target briefly (fuzz,
#                                build-fuzz/)
#   scripts/test.sh --sanitize tsan fuzz   only the parts named
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-}"
parts=("${@:2}")
[ ${#parts[@]} -eq 0 ] && parts=(asan tsan fuzz)
for part in "${parts[@]}"; do
    case "$part" in
        asan | tsan | fuzz) ;;
        *) echo "usage: bash scripts/test.sh [--sanitize [asan] [tsan] [fuzz]]" >&2; exit 2 ;;
    esac
done
want() { [[ " ${parts[*]} " == *" $1 "* ]]; }
bash scripts/install-deps.sh
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Widgets and the web page run offscreen; each test makes its own system root.
export QT_QPA_PLATFORM=offscreen

if [ "$mode" != "--sanitize" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
    cmake --build build -j"$(nproc)"
    cd build
    ctest --output-on-failure -j"$(nproc)" --timeout 600
    exit 0
fi

san=$PWD/scripts/sanitizers
failed=0

# Each part runs in a subshell of its own; as a part of an || list its commands do not end the script by
# themselves, so each step says when it failed.

# Every program of the suite, tests and the real binaries they start, instrumented. A report ends the
# process with a failure, so the test that ran it fails. The options hold for the build too, which runs the
# test programs to list their tests.
asan() {
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1"
    export LSAN_OPTIONS="suppressions=$san/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$san/ubsan.supp"
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=address -DZELK_BUILD_BENCHMARKS=OFF \
        "${launcher[@]}" || return 1
    cmake --build build-asan -j"$(nproc)" || return 1
    cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 900
}

# The code that hands work between threads: the task framework, the coalescer and the device manager. Qt is
# not built with ThreadSanitizer, so hand-offs inside Qt are suppressed (scripts/sanitizers/tsan.supp says
# which and why), and the tests that end a running thread with terminate() are left out: the thread is
# cancelled asynchronously and Qt's clean-up and QThread::wait synchronise in ways TSan cannot follow.
tsan() {
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=thread -DZELK_BUILD_BENCHMARKS=OFF \
        "${launcher[@]}" || return 1
    cmake --build build-tsan -j"$(nproc)" --target tasks_tests bean_key_tests || return 1
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$san/tsan.supp"
    cd build-tsan && ctest --output-on-failure -j"$(nproc)" --timeout 900 \
        -R '^(TaskBase|RunControl|DeviceManagerFixture)\.' -E '^TaskBase\.(ForcedStart|Stop|Reset|Destroying)'
}

# Each fuzz target for a few seconds from its seeds, so that a parser that breaks on them is caught.
fuzz() {
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF \
        -DZELK_FUZZ_SECONDS=10 "${launcher[@]}" || return 1
    cmake --build build-fuzz -j"$(nproc)" --target fuzzers || return 1
    cd build-fuzz && ctest --output-on-failure --timeout 600 -R '^fuzz\.'
}

for part in asan tsan fuzz; do
    if want "$part"; then
        ("$part") || { echo "sanitizer part failed: $part"; failed=1; }
    fi
done
exit $failed
