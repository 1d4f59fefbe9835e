#!/usr/bin/env bash
# Times kirvo against the minimal reference lister, `file` and a short Python script on the
# same generated macro directories, side by side, and checks the performance targets: warm
# page cache, macro files evicted from the page cache before each run (cold heads), a
# directory of 500,000 entries, and the '*.*' search that ends in "Too many files".
#
#   bench/compare.sh [--build DIR] [--package DIR] [--work DIR] [--runs N] [--tree-runs N]
#
# --build      a build with -DKIRVO_BENCHMARKS=ON (default: build-bench in the repository)
# --package    also time the Debian package's build of the program, as `make deb` leaves it
#              (e.g. build/deb), as "kirvo-package"
# --work       where the fixtures are made and kept between runs (default: $TMPDIR/kirvo-bench)
# --runs       timed runs per program and size (default: 20), in 5 rounds that take the
#              programs in turn, each round after 2 warm-up runs
# --tree-runs  the same for the trees of the Linux listing (default: 5; `file` takes seconds)
# PYTHON   the interpreter for the Python script (default: /usr/bin/python3, else python3)
#
# Needs hyperfine, GNU time (/usr/bin/time), file and python3; on Debian:
#   apt-get install -y hyperfine time file python3
# Prints a Markdown table and the target checks; the exit status is 0 unless something is
# missing or the programs disagree about the macros they found. Missed targets are reported,
# not failed: timings depend on the machine.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench"
work="${TMPDIR:-/tmp}/kirvo-bench"
package=""
runs=20
tree_runs=5
rounds=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --package) package="$(cd "$2" && pwd)"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --tree-runs) tree_runs="$2"; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--package DIR] [--work DIR] [--runs N] [--tree-runs N]" >&2
       exit 2 ;;
  esac
done

kirvo="$build/kirvo"
reference="$build/bench/reference"
describe="$repo/bench/describe.py"
evict="$repo/bench/evict.py"
# The interpreter itself, not a version manager's shim, whose start-up would be timed too.
if [ -n "${PYTHON:-}" ]; then
  python="$PYTHON"
elif [ -x /usr/bin/python3 ]; then
  python=/usr/bin/python3
else
  python="$(python3 -c 'import sys; print(sys.executable)')"
fi
for tool in hyperfine /usr/bin/time file "$python" "$kirvo" "$reference" ${package:+"$package/kirvo"}; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done

# The full size lists as many files as kirvo takes (2,500 matches): 2,450 macros and 50 other
# *.wpm files among 50,000 files of other kinds, one in ten of them with a long name. The alias
# fixtures have the same files, but every file of another kind has a name that needs an alias.
# The half sizes have half of everything. The huge one has the full size's macros among
# 500,000 entries.
sizes=(half full alias-half alias-full)
declare -A macros=([half]=1225 [full]=2450 [alias-half]=1225 [alias-full]=2450 [huge]=2450)
declare -A non_macros=([half]=25 [full]=50 [alias-half]=25 [alias-full]=50 [huge]=50)
declare -A others=([half]=25000 [full]=50000 [alias-half]=25000 [alias-full]=50000 [huge]=497500)
declare -A style=([half]="" [full]="" [alias-half]=--all-aliases [alias-full]=--all-aliases [huge]="")

mkdir -p "$work"
cd "$work"
for size in "${sizes[@]}" huge; do
  dir="$size"
  stamp="${macros[$size]}-${non_macros[$size]}-${others[$size]}${style[$size]}"
  if [ "$(cat "$dir.made" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$dir" "$dir.made"
    "$python" "$repo/bench/make_fixture.py" "$dir" --macros "${macros[$size]}" \
      --non-macros "${non_macros[$size]}" --others "${others[$size]}" ${style[$size]}
    echo "$stamp" >"$dir.made"
  fi
done

# kirvo's output must stay what it was, byte for byte, whatever is done for speed: the digests
# in bench/expected-output.sha256 were taken from a build before the speed work.
digest() { sha256sum | cut -d' ' -f1; }
outputs() {
  for size in "${sizes[@]}"; do echo "$("$kirvo" "$size/*.wpm" | digest)  $size"; done
  echo "$(cd "$repo" && "$kirvo" 'samples/*.*' | digest)  samples"
  echo "$(cd "$repo" && "$kirvo" 'tests/data/real/*.*' /h | digest)  test-data"
}
if ! diff <(outputs) "$repo/bench/expected-output.sha256" >&2; then
  echo "compare.sh: kirvo's output differs from bench/expected-output.sha256" >&2
  exit 1
fi

# Each program with the size's directory in place of DIR; `file` gets the *.wpm names in any
# case, as kirvo's DOS match finds them.
names=(kirvo reference file python)
declare -A commands=(
  [kirvo]="$kirvo 'DIR/*.wpm'"
  [reference]="$reference DIR"
  [file]="find DIR -maxdepth 1 -type f -iname '*.wpm' -exec file {} +"
  [python]="$python $describe DIR"
  [refusal]="$kirvo 'DIR/*.*'"
)
listers=(kirvo reference)  # the programs of the cold, huge and refusal tables
if [ -n "$package" ]; then
  names+=(kirvo-package)
  listers+=(kirvo-package)
  commands[kirvo-package]="$package/kirvo 'DIR/*.wpm'"
fi

# All must find the same macros, or the timings compare different work.
for size in "${sizes[@]}" huge; do
  expected="${macros[$size]}"
  found_kirvo=$(($("$kirvo" "$size/*.wpm" | wc -l) - 3))  # heading, rule, closing line
  found_reference=$("$reference" "$size" | wc -l)
  found_file=$expected found_python=$expected  # not run on the huge directory
  if [ "$size" != huge ]; then
    found_file=$(find "$size" -maxdepth 1 -type f -iname '*.wpm' -exec file {} + |
      grep -c 'WordPerfect macro')
    found_python=$("$python" "$describe" "$size" | wc -l)
  fi
  for found in "$found_kirvo" "$found_reference" "$found_file" "$found_python"; do
    if [ "$found" != "$expected" ]; then
      echo "compare.sh: $size: expected $expected macros, programs found" \
        "kirvo $found_kirvo, reference $found_reference, file $found_file," \
        "python $found_python" >&2
      exit 1
    fi
  done
  if [ -n "$package" ] && ! cmp -s <("$kirvo" "$size/*.wpm") <("$package/kirvo" "$size/*.wpm"); then
    echo "compare.sh: $size: the package's build lists otherwise" >&2
    exit 1
  fi
done

declare -A median user rss faults
# measure KEY DIR PREPARE NAME...: the named programs' median wall time and mean user time on
# DIR, under KEY. The runs come in rounds that take the programs in turn, so that a slow spell
# of the machine falls on all of them alike; each median is over all of a program's runs.
# PREPARE (DIR in it replaced) runs before each run, when given. hyperfine's warnings about
# outliers go to a log; on failure the log is shown. A program's exit status is not looked at
# (the refusal ends with 2).
measure() {
  local key=$1 dir=$2 prepare=$3 round name value user_s
  shift 3
  local args=() extra=()
  for name in "$@"; do args+=(-n "$name" "${commands[$name]//DIR/$dir}"); done
  [ -n "$prepare" ] && extra=(--prepare "${prepare//DIR/$dir}")
  rm -f "$work/$key".*.json
  for round in $(seq "$rounds"); do
    hyperfine -N -i --warmup 2 --runs "$((runs / rounds))" --style none "${extra[@]}" \
      --export-json "$work/$key.$round.json" "${args[@]}" >/dev/null 2>"$work/$key.log" ||
      { cat "$work/$key.log" >&2; exit 1; }
  done
  while read -r name value user_s; do
    median[$key.$name]=$value
    user[$key.$name]=$user_s
  done < <("$python" -c 'import json, statistics, sys
times, users = {}, {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
        users.setdefault(r["command"], []).append(r["user"])
for command, samples in times.items():
    print(command, statistics.median(samples) * 1000, statistics.mean(users[command]) * 1000)' \
    "$work/$key".*.json)
}

# peak KEY DIR NAME...: the largest peak resident set (KiB) of three runs, and the minor page
# faults of that run, by GNU time.
peak() {
  local key=$1 dir=$2 name kib minor most most_faults
  shift 2
  for name in "$@"; do
    most=0 most_faults=0
    eval "words=(${commands[$name]//DIR/$dir})"
    for _ in 1 2 3; do
      /usr/bin/time -f '%M %R' -o "$work/rss" "${words[@]}" >/dev/null || true
      read -r kib minor < <(tail -1 "$work/rss")
      if [ "$kib" -gt "$most" ]; then most=$kib most_faults=$minor; fi
    done
    rss[$key.$name]=$most
    faults[$key.$name]=$most_faults
  done
}

for size in "${sizes[@]}"; do
  measure "$size" "$size" "" "${names[@]}"
  peak "$size" "$size" "${names[@]}"
done
for size in full alias-full; do
  measure "cold-$size" "$size" "$python $evict DIR" "${listers[@]}"
done
measure huge huge "" "${listers[@]}"
peak huge huge "${listers[@]}"
measure refusal full "" refusal
peak refusal full refusal

calc() { "$python" -c "print(format($1, '$2'))"; }

echo "Directory: ${macros[full]} macros and ${non_macros[full]} other *.wpm among" \
  "${others[full]} other files (full); half of each (half); the same with every other file" \
  "needing an alias (alias-full, alias-half); the full size's macros among" \
  "$((macros[huge] + non_macros[huge] + others[huge])) entries (huge). Median of $runs runs."
for fixture in "" alias-; do
  echo
  echo "| program | ${fixture}full: median ms | time / kirvo | peak RSS KiB |" \
    "${fixture}half: median ms | full / half |"
  echo "|---|---:|---:|---:|---:|---:|"
  for name in "${names[@]}"; do
    full="${median[${fixture}full.$name]}"
    half="${median[${fixture}half.$name]}"
    echo "| $name | $(calc "$full" .1f) | $(calc "$full / ${median[${fixture}full.kirvo]}" .2f) |" \
      "${rss[${fixture}full.$name]} | $(calc "$half" .1f) | $(calc "$full / $half" .2f) |"
  done
done

echo
echo "Heads not in the page cache (the *.wpm files evicted before each run), and the huge directory:"
echo
echo "| program | full, cold: median ms | time / reference | alias-full, cold: median ms |" \
  "time / reference | huge: median ms | time / reference | huge: peak RSS KiB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for name in "${listers[@]}"; do
  row="| $name"
  for key in cold-full cold-alias-full huge; do
    row+=" | $(calc "${median[$key.$name]}" .1f)"
    row+=" | $(calc "${median[$key.$name]} / ${median[$key.reference]}" .2f)"
  done
  echo "$row | ${rss[huge.$name]} |"
done

echo
echo "| '*.*' on full (ends in \"Too many files in directory\") | median ms | user ms |" \
  "minor page faults | peak RSS KiB |"
echo "|---|---:|---:|---:|---:|"
echo "| kirvo | $(calc "${median[refusal.refusal]}" .1f) | $(calc "${user[refusal.refusal]}" .1f) |" \
  "${faults[refusal.refusal]} | ${rss[refusal.refusal]} |"
echo

check() {  # description, measured, comparison, limit
  if "$python" -c "import sys; sys.exit(0 if $2 $3 $4 else 1)"; then verdict=met; else verdict=MISSED; fi
  echo "- $1: $(calc "$2" .2f) (target $3 $4): $verdict"
}
for fixture in "" alias-; do
  k="${median[${fixture}full.kirvo]}"
  check "${fixture}full: kirvo time / reference time" "$k / ${median[${fixture}full.reference]}" \
    "<=" 0.85
  check "${fixture}full, cold heads: kirvo time / reference time" \
    "${median[cold-${fixture}full.kirvo]} / ${median[cold-${fixture}full.reference]}" "<=" 0.5
  check "${fixture}full: kirvo peak RSS in MiB" "${rss[${fixture}full.kirvo]} / 1024" "<=" 2
  check "${fixture}full: kirvo time, full / half size" "$k / ${median[${fixture}half.kirvo]}" \
    "<=" 2.2
done
check "huge: kirvo peak RSS in MiB" "${rss[huge.kirvo]} / 1024" "<=" 3
check "full: file time / kirvo time" "${median[full.file]} / ${median[full.kirvo]}" ">=" 10

# The Linux listing on a tree: 200 directories, 20,000 macros among 200,000 other files (one in
# ten of each with a long name, case twins among the macros); the half tree has half of each.
# kirvo -r is timed beside `find ... -exec file {} +` on the same names and beside the floor
# of reading the heads at all: find piped into `head -c 128`. The floor is a pipeline, so these
# runs go through hyperfine's shell (whose start it subtracts), for all three alike.
trees=(tree-half tree-full)
declare -A tree_directories=([tree-half]=100 [tree-full]=200)
declare -A tree_macros=([tree-half]=10000 [tree-full]=20000)
declare -A tree_others=([tree-half]=100000 [tree-full]=200000)
for tree in "${trees[@]}"; do
  stamp="${tree_directories[$tree]}-${tree_macros[$tree]}-${tree_others[$tree]}"
  if [ "$(cat "$tree.made" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$tree" "$tree.made"
    "$python" "$repo/bench/make_tree.py" "$tree" --directories "${tree_directories[$tree]}" \
      --macros "${tree_macros[$tree]}" --others "${tree_others[$tree]}"
    echo "$stamp" >"$tree.made"
  fi
done

tree_names=(kirvo file floor)
declare -A tree_commands=(
  [kirvo]="$kirvo -r DIR"
  [file]="find DIR -type f \\( -iname '*.wpm' -o -iname '*.edm' \\) -exec file {} +"
  [floor]="find DIR -type f -iname '*.wpm' -print0 | xargs -0 head -q -c 128 >/dev/null"
)

for tree in "${trees[@]}"; do
  expected="${tree_macros[$tree]}"
  found_kirvo=$("$kirvo" -r "$tree" | wc -l)
  found_file=$(find "$tree" -type f \( -iname '*.wpm' -o -iname '*.edm' \) -exec file {} + |
    grep -c 'WordPerfect macro')
  found_floor=$(find "$tree" -type f -iname '*.wpm' | wc -l)
  if [ "$found_kirvo" != "$expected" ] || [ "$found_file" != "$expected" ] ||
    [ "$found_floor" != "$expected" ]; then
    echo "compare.sh: $tree: expected $expected macros, found kirvo $found_kirvo," \
      "file $found_file, floor $found_floor" >&2
    exit 1
  fi
done

for tree in "${trees[@]}"; do
  args=()
  for name in "${tree_names[@]}"; do args+=(-n "$name" "${tree_commands[$name]//DIR/$tree}"); done
  rm -f "$work/$tree".*.json
  for round in $(seq "$rounds"); do
    hyperfine --warmup 1 --runs "$(((tree_runs + rounds - 1) / rounds))" --style none \
      --export-json "$work/$tree.$round.json" "${args[@]}" >/dev/null 2>"$work/$tree.log" ||
      { cat "$work/$tree.log" >&2; exit 1; }
  done
  while read -r name value; do median[$tree.$name]=$value; done < <(
    "$python" -c 'import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
for command, samples in times.items():
    print(command, statistics.median(samples) * 1000)' "$work/$tree".*.json)
  for name in "${tree_names[@]}"; do
    peak=0
    for _ in 1 2 3; do
      /usr/bin/time -f %M -o "$work/rss" bash -c "${tree_commands[$name]//DIR/$tree} >/dev/null"
      kib=$(tail -1 "$work/rss")
      [ "$kib" -gt "$peak" ] && peak=$kib
    done
    rss[$tree.$name]=$peak
  done
done

echo
echo "Tree: ${tree_directories[tree-full]} directories, ${tree_macros[tree-full]} macros among" \
  "${tree_others[tree-full]} other files (tree-full); half of each (tree-half)." \
  "Median of $(( (tree_runs + rounds - 1) / rounds * rounds )) runs."
echo
echo "| program | tree-full: median ms | time / kirvo | peak RSS KiB | tree-half: median ms |" \
  "full / half |"
echo "|---|---:|---:|---:|---:|---:|"
for name in "${tree_names[@]}"; do
  full="${median[tree-full.$name]}"
  half="${median[tree-half.$name]}"
  echo "| $name | $(calc "$full" .1f) | $(calc "$full / ${median[tree-full.kirvo]}" .2f) |" \
    "${rss[tree-full.$name]} | $(calc "$half" .1f) | $(calc "$full / $half" .2f) |"
done
echo
k="${median[tree-full.kirvo]}"
check "tree-full: file time / kirvo time" "${median[tree-full.file]} / $k" ">=" 20
check "tree-full: kirvo time / floor time" "$k / ${median[tree-full.floor]}" "<=" 1.0
check "tree-full: kirvo peak RSS in MiB" "${rss[tree-full.kirvo]} / 1024" "<=" 8
check "tree-full: kirvo time, full / half tree" "$k / ${median[tree-half.kirvo]}" "<=" 2.2
