#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them all at once, each on its share of the
# cores for its share of the time. Fails when a target crashes, hangs, breaks an invariant or a
# sanitizer reports anything.
#
#   fuzz/run.sh            the short run CI makes (FUZZ_SECONDS, 180 s by default)
#   fuzz/run.sh --long     an hour (FUZZ_SECONDS=3600), each target on the workers that take it
#                          past ten million executions on 15 cores (fewer cores: as many as
#                          fit); fuzz/README.md has the rates they come from
#
#   FUZZ_SECONDS  length of the run in seconds; each target runs for its share of it
#   FUZZ_JOBS     workers in all (default: the number of cores)
#   FUZZ_WORKERS  workers of some targets, as "target=n ...", in place of the split
#   FUZZ_CORPUS   where each target's corpus is kept from one run to the next (default
#                 ${XDG_CACHE_HOME:-$HOME/.cache}/kirvo/fuzz-corpus; "none": a scratch one)
#   BUILD_FUZZ    build directory (default build-fuzz)
#   FUZZ_TARGETS  the targets to run, by name (default: all six); each keeps the time and the
#                 workers it has in a run of all of them
#
# The committed seeds under fuzz/corpus/<target>/ are only read. What a run learns is merged
# into the kept corpus, so that the next run (CI's next run on the same machine too) starts
# where this one stopped. Inputs that fail are kept under $BUILD_FUZZ/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-180}
long=no
if [ "${1:-}" = "--long" ]; then
  seconds=${FUZZ_SECONDS:-3600}
  long=yes
fi
build=${BUILD_FUZZ:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}
corpus_home=${FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kirvo/fuzz-corpus}

# Per target: the share of the run's time in percent, where it still finds edges (the head
# target has all its edges within seconds, yet runs long enough for ten million executions in
# an hour; the names and the whole-run targets still find new ones after an hour), and
# -max_len: 64 host names of 255 bytes and their separators for the targets that take names, a
# little more than a head for the head target, for the whole run room for a tree of some 48
# entries with names and contents, and for the listing half that (its names are shorter).
all_targets=(macro_head command_line dos_names drive run listing)
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
declare -A share=([macro_head]=60 [command_line]=50 [dos_names]=100 [drive]=100 [run]=100
                   [listing]=100)
declare -A max_len=([macro_head]=256 [command_line]=4096 [dos_names]=16448 [drive]=16448
                    [run]=8192 [listing]=4096)
# Workers: one each for the fast pure targets, two for the names, and the rest shared by the three
# that go through a host, which are the slowest per input: two fifths for the drive on a real
# file system (800 to 1,000 inputs a second per worker), three tenths each for the whole run on
# the memory host (1,400 to 1,800) and for the Linux listing on it (whose workers start threads
# of their own). With fewer than 8 cores, one worker each.
declare -A workers=([macro_head]=1 [command_line]=1 [dos_names]=1 [drive]=1 [run]=1 [listing]=1)
if [ "$long" = no ] && [ "$jobs" -ge 8 ]; then
  workers[dos_names]=2
  rest=$((jobs - 4))
  workers[drive]=$((rest * 2 / 5 > 1 ? rest * 2 / 5 : 1))
  workers[run]=$((rest * 3 / 10 > 1 ? rest * 3 / 10 : 1))
  workers[listing]=$((rest - workers[drive] - workers[run]))
fi
# The hour: the workers each target needs for ten million executions in its share of an hour,
# from the rates of one worker measured on this project's 15-core machine (fuzz/README.md,
# "Executions"), 15 in all. On fewer cores each target keeps one and the workers left are
# shared out in proportion to the rest of the table, the largest remainders first.
declare -A hour=([macro_head]=1 [command_line]=1 [dos_names]=1 [drive]=4 [run]=2 [listing]=6)
if [ "$long" = yes ]; then
  wanted=0
  for t in "${targets[@]}"; do wanted=$((wanted + hour[$t] - 1)); done
  spare=$((jobs - ${#targets[@]}))
  if [ "$spare" -gt "$wanted" ]; then spare=$wanted; fi
  given=0
  declare -A remainder=()
  for t in "${targets[@]}"; do
    extra=$((wanted > 0 ? (hour[$t] - 1) * spare / wanted : 0))
    workers[$t]=$((1 + extra))
    remainder[$t]=$((wanted > 0 ? (hour[$t] - 1) * spare % wanted : 0))
    given=$((given + extra))
  done
  while [ "$given" -lt "$spare" ]; do
    best=
    for t in "${targets[@]}"; do
      if [ -z "$best" ] || [ "${remainder[$t]}" -gt "${remainder[$best]}" ]; then best=$t; fi
    done
    workers[$best]=$((workers[$best] + 1))
    remainder[$best]=-1
    given=$((given + 1))
  done
fi
for pair in ${FUZZ_WORKERS:-}; do
  if [[ ! "$pair" =~ ^([a-z_]+)=([1-9][0-9]*)$ ]] || [ -z "${workers[${BASH_REMATCH[1]}]:-}" ]; then
    echo "FUZZ_WORKERS: \"$pair\" is not target=n for a target of ${all_targets[*]}" >&2
    exit 2
  fi
  workers[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
done

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIRVO_FUZZ=ON -DKIRVO_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"
# From here on the targets run in a scratch directory: the build's whole path.
build=$(cd "$build" && pwd)

scratch=$(mktemp -d)
# The drive target makes real files for each input: on a tmpfs where there is one, so that it
# is not held up by a disk. It works only inside its own scratch directory.
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
  drive_tmp=$(mktemp -d /dev/shm/kirvo-fuzz-XXXXXX)
else
  drive_tmp=$(mktemp -d)
fi
trap 'rm -rf "$scratch" "$drive_tmp"' EXIT

if [ "$corpus_home" = none ]; then corpus_home=$scratch/corpus; fi

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$corpus_home/$t" "$build/findings/$t"
  time_of_t=$((seconds * share[$t] / 100 > 0 ? seconds * share[$t] / 100 : 1))
  tmp=$scratch
  if [ "$t" = drive ]; then tmp=$drive_tmp; fi
  # -timeout: one input may take at most 10 s, or it counts as a hang. -fork: that many worker
  # processes, whose new inputs are merged into the kept corpus (the first directory).
  # -entropic_scale_per_exec_time: slow inputs (a directory of thousands of entries) are picked
  # less often, which took the whole-run target from 200 to 620 executions a second, with more
  # features found in the same time (one 45 s run of each).
  (cd "$scratch" && TMPDIR=$tmp exec "$build/fuzz/${t}_fuzzer" -fork="${workers[$t]}" \
    -max_total_time="$time_of_t" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
    -entropic_scale_per_exec_time=1 \
    -artifact_prefix="$build/findings/$t/" \
    "$corpus_home/$t" "$OLDPWD/fuzz/corpus/$t") >"$scratch/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}" && ! grep -qE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer)|runtime error:|invariant broken' "$scratch/$t.log"; then
    runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$scratch/$t.log" | tail -1)
    time_of_t=$((seconds * share[$t] / 100 > 0 ? seconds * share[$t] / 100 : 1))
    echo "fuzz $t: ${time_of_t} s on ${workers[$t]} workers, ${runs:-?} executions" \
      "($(( ${runs:-0} / time_of_t ))/s, $(( ${runs:-0} / time_of_t / workers[$t] ))/s a worker)," \
      "$(ls "$corpus_home/$t" | wc -l) inputs kept, nothing found"
  else
    failed=1
    echo "fuzz $t: FAILED; the end of its log:"
    tail -n 60 "$scratch/$t.log"
    echo "failing inputs: $build/findings/$t/"
  fi
done
exit "$failed"
