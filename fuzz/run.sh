#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, all at once.
# Fails when a target crashes, hangs, breaks an invariant or a sanitizer reports anything.
#   FUZZ_SECONDS  time per target (default 60)
#   BUILD_FUZZ    build directory (default build-fuzz)
# The committed seeds under fuzz/corpus/<target>/ are only read; what the run learns goes to a
# scratch corpus, and inputs that fail are kept under $BUILD_FUZZ/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${BUILD_FUZZ:-build-fuzz}
targets=(command_line macro_head dos_names drive)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIRVO_FUZZ=ON -DKIRVO_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t" "$build/findings/$t"
  # -timeout: one input may take at most 10 s, or it counts as a hang.
  "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" \
    "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}" && ! grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:' "$scratch/$t.log"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t.log")
    echo "fuzz $t: ${seconds} s, ${runs:-?} executions, nothing found"
  else
    failed=1
    echo "fuzz $t: FAILED; its log:"
    cat "$scratch/$t.log"
    echo "failing inputs: $build/findings/$t/"
  fi
done
exit "$failed"
