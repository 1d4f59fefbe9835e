#!/usr/bin/env bash
# Which lines of the program the fuzz targets' corpora reach. Builds every target with clang's
# source-based coverage (no sanitizers: a build directory of its own), replays each target's
# committed seeds and its kept corpus once (no fuzzing), and prints `llvm-cov report`'s line
# figures summed per room, for all targets together and for each target, as Markdown tables.
#
#   fuzz/coverage.sh
#
#   FUZZ_CORPUS    the kept corpora, as fuzz/run.sh keeps them (default
#                  ${XDG_CACHE_HOME:-$HOME/.cache}/kirvo/fuzz-corpus; "none": the seeds only)
#   BUILD_COVERAGE build directory (default build-fuzz-coverage)
#   FUZZ_TARGETS   the targets to replay, by name (default: every fuzz/*_fuzzer.cpp)
#   LLVM_PROFDATA, LLVM_COV   the tools, to match clang's version (default llvm-profdata, llvm-cov)
#
# The whole report, file by file, is left in $BUILD_COVERAGE/profiles/report.txt; the lines
# themselves: llvm-cov show $BUILD_COVERAGE/fuzz/<target>_fuzzer
#   -instr-profile=$BUILD_COVERAGE/profiles/<target>.profdata <source file>
# A source file that no target links (the program's main, say) is in no report, nor a header
# without code: each room's line names such source files, so that a room's share is not read
# as the share of all its code.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build=${BUILD_COVERAGE:-build-fuzz-coverage}
corpus_home=${FUZZ_CORPUS:-${XDG_CACHE_HOME:-$HOME/.cache}/kirvo/fuzz-corpus}
profdata=${LLVM_PROFDATA:-llvm-profdata}
cov=${LLVM_COV:-llvm-cov}
jobs=${FUZZ_JOBS:-$(nproc)}

for tool in "$profdata" "$cov"; do
  if ! command -v "$tool" >/dev/null; then
    echo "coverage: $tool not found (Debian: apt-get install llvm)" >&2
    exit 1
  fi
done

all_targets=()
for f in fuzz/*_fuzzer.cpp; do
  name=${f#fuzz/}
  all_targets+=("${name%_fuzzer.cpp}")
done
read -r -a targets <<<"${FUZZ_TARGETS:-${all_targets[*]}}"
# The rooms as the build lists them, in its order.
read -r -a rooms <<<"$(sed -n 's/^set(KIRVO_ROOMS \(.*\))$/\1/p' CMakeLists.txt)"
if [ "${#rooms[@]}" -eq 0 ]; then
  echo "coverage: no KIRVO_ROOMS in CMakeLists.txt" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKIRVO_FUZZ=ON -DKIRVO_FUZZ_COVERAGE=ON -DKIRVO_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs" >/dev/null
build=$(cd "$build" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"

# Replays: the targets start in a scratch directory of their own (the drive target makes its
# files below TMPDIR, on a tmpfs where there is one, as in fuzz/run.sh).
tmp=$scratch
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; then
  tmp=$(mktemp -d /dev/shm/kirvo-coverage-XXXXXX)
  trap 'rm -rf "$scratch" "$tmp"' EXIT
fi
inputs_of=()
for t in "${targets[@]}"; do
  dirs=("$root/fuzz/corpus/$t")
  if [ "$corpus_home" != none ] && [ -d "$corpus_home/$t" ]; then dirs+=("$corpus_home/$t"); fi
  count=$(find "${dirs[@]}" -type f | wc -l)
  inputs_of+=("$t: $count inputs")
  if ! (cd "$scratch" && TMPDIR=$tmp LLVM_PROFILE_FILE="$profiles/$t-%p.profraw" \
    "$build/fuzz/${t}_fuzzer" -runs=0 -timeout=60 -rss_limit_mb=2048 "${dirs[@]}") \
    >"$scratch/$t.log" 2>&1; then
    echo "coverage: replaying the corpus of $t failed; the end of its log:" >&2
    tail -n 30 "$scratch/$t.log" >&2
    exit 1
  fi
  "$profdata" merge "$profiles/$t"-*.profraw -o "$profiles/$t.profdata"
done
"$profdata" merge "$profiles"/*.profdata -o "$profiles/all.profdata"

# `llvm-cov report` of some binaries over one profile, as "file lines missed" lines. Its
# columns are checked, not assumed: a version that moves them fails here.
file_lines() {
  local profile=$1 first=$2
  shift 2
  local objects=()
  for b in "$@"; do objects+=(-object "$b"); done
  # Over several targets llvm-cov warns of "mismatched data" for each inline function that one
  # target's file includes but does not use (recorded there without a hash) and another target
  # uses: its lines are counted where it is used, and that warning alone is dropped.
  "$cov" report "$first" "${objects[@]}" -instr-profile="$profile" \
    -ignore-filename-regex='^/usr/' >"$scratch/report" 2>"$scratch/report.err"
  grep -vE '^warning: [0-9]+ functions have mismatched data$' "$scratch/report.err" >&2 || true
  if ! head -1 "$scratch/report" | grep -qE '^Filename +Regions +Missed Regions +Cover +Functions +Missed Functions +Executed +Lines +Missed Lines +Cover'; then
    echo "coverage: llvm-cov report's columns are not the ones expected:" >&2
    head -1 "$scratch/report" >&2
    exit 1
  fi
  awk 'NR > 2 && !/^-/ && $1 != "TOTAL" { print $1, $8, $9 }' "$scratch/report" \
    | sed "s|^$root/||"
}

# The room of a file (its first directory), fuzz/memory_host apart from the targets' own code.
room_of='{ room = $1; sub(/\/.*/, "", room); if ($1 ~ /^fuzz\/memory_host\//) room = "fuzz/memory_host" }'

binaries=()
for t in "${targets[@]}"; do binaries+=("$build/fuzz/${t}_fuzzer"); done
file_lines "$profiles/all.profdata" "${binaries[@]}" >"$scratch/all"
cp "$scratch/report" "$profiles/report.txt"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo "no commit")
echo "Line coverage of the corpora ($(date -u +%Y-%m-%d), $commit):"
echo "${inputs_of[@]/%/,}" | sed 's/,$//'
echo
echo "| room | lines | covered | share | sources in no target |"
echo "|---|---:|---:|---:|---|"
for room in "${rooms[@]}" fuzz/memory_host fuzz; do
  reported=$(awk "$room_of"' room == r { print $1 }' r="$room" "$scratch/all")
  unlinked=()
  if [ "${room#fuzz}" = "$room" ]; then
    for f in "$room"/*.cpp; do
      [ -e "$f" ] || continue
      grep -qxF "$f" <<<"$reported" || unlinked+=("$f")
    done
  fi
  label=$room/
  if [ "$room" = fuzz ]; then label="fuzz/ (the targets)"; fi
  awk "$room_of"' room == r { lines += $2; missed += $3 }
    END { printf "| %s | %d | %d | %s | %s |\n", label, lines, lines - missed,
          lines ? sprintf("%.1f %%", 100 * (lines - missed) / lines) : "-", unlinked }' \
    r="$room" label="$label" unlinked="${unlinked[*]:--}" "$scratch/all"
done
awk "$room_of"' room !~ /^fuzz/ { lines += $2; missed += $3 }
  END { printf "| the program | %d | %d | %.1f %% | |\n", lines, lines - missed,
        100 * (lines - missed) / lines }' "$scratch/all"

echo
header="| target |"
rule="|---|"
for room in "${rooms[@]}"; do
  header+=" $room/ |"
  rule+="---:|"
done
echo "$header the program |"
echo "$rule---:|"
for t in "${targets[@]}"; do
  file_lines "$profiles/$t.profdata" "$build/fuzz/${t}_fuzzer" >"$scratch/$t.lines"
  # The first file gives each room's lines over all targets, the second what this one covers.
  awk "$room_of"' room ~ /^fuzz/ { next }
    FNR == NR { lines[room] += $2; all += $2; next }
    { covered[room] += $2 - $3; reached += $2 - $3 }
    END {
      line = "| " t " |"
      n = split(rooms, list, " ")
      for (i = 1; i <= n; i++) {
        r = list[i]
        if (covered[r]) line = line sprintf(" %.1f %% |", 100 * covered[r] / lines[r])
        else line = line " - |"
      }
      printf "%s %.1f %% |\n", line, 100 * reached / all
    }' t="$t" rooms="${rooms[*]}" "$scratch/all" "$scratch/$t.lines"
done
echo
echo "A target's share of a room: the room's lines it covers, of all the room's lines that any"
echo "target links; \"-\": it covers none."
