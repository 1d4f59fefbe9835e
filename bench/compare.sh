#!/usr/bin/env bash
# Times kirvo against its peers, side by side in one run, and checks the performance targets.
# The DOS listing: beside the minimal reference lister, `file` and a short Python script on
# generated macro directories, warm, with the macro files evicted from the page cache before
# each run (cold heads), on a directory of 500,000 entries, and the '*.*' search that ends in
# "Too many files". The Linux listing (`kirvo -r`): on trees of the shapes real archives take,
# beside the parallel and the serial floor (find and head), itself pinned to one CPU, and a
# minimal program doing only the kernel's share of the walk on as many threads as kirvo runs.
#
#   bench/compare.sh [--build DIR] [--package DIR] [--variant NAME=DIR]... [--work DIR]
#                    [--runs N] [--tree-runs N] [--cpu N] [--big] [--memory]
#                    [--only dos|trees]
#
# --build      a build with -DKIRVO_BENCHMARKS=ON (default: build-bench in the repository)
# --package    also time the Debian package's build of the program, as `make deb` leaves it
#              (e.g. build/deb), as "kirvo-package"
# --variant    also time DIR/kirvo (another build of the program) as "kirvo-NAME", beside
#              kirvo in every table; repeatable
# --work       where the fixtures are made and kept between runs (default: $TMPDIR/kirvo-bench);
#              a fixture there may be a link to one made elsewhere
# --runs       timed runs per program and size (default: 20), in 5 rounds that take the
#              programs in turn, each round after 2 warm-up runs
# --tree-runs  the same for the trees of the Linux listing (default: 5, one a round)
# --cpu        the CPU that `taskset -c N kirvo -r` pins kirvo to (default: 3)
# --big        also the tree of 1,000,000 files in 10,000 directories (about 4 GB of disk and
#              a minute to make the first time, some minutes to time); BENCH_BIG=1 does the same
# --memory     also the trees measured for peak memory only, beside `grep -r` and find: one
#              directory of 1,000,000 macros, ten sibling directories of 100,000 macros, one
#              directory of 200,000 subdirectories and a chain 4,000 levels deep (about 9 GB of
#              disk and a few minutes to make the first time); BENCH_MEMORY=1 does the same
# --only       only the DOS listing's tables (dos) or only the trees' (trees)
# PYTHON   the interpreter for the Python script (default: /usr/bin/python3, else python3)
#
# Needs hyperfine, GNU time (/usr/bin/time, for the page faults of one row), file, taskset
# and python3; strace, where installed, tells which route kirvo opens heads by, so that the
# minimal program takes the same one. On Debian:
#   apt-get install -y hyperfine time file util-linux python3 strace
# Peak memory is VmHWM from /proc/PID/status, read at each process's exit stop under ptrace
# (bench/peak_memory), the median of three runs; for a pipeline, its largest process.
# The load average (1, 5, 15 minutes) when each measurement began stands beside it.
# Prints Markdown tables and the target checks; the exit status is 0 unless something is
# missing or the programs disagree about the macros they found. Missed targets are reported,
# not failed: timings depend on the machine.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build-bench"
work="${TMPDIR:-/tmp}/kirvo-bench"
package=""
variants=()
runs=20
tree_runs=5
rounds=5
cpu=3
big="${BENCH_BIG:-}"
memory="${BENCH_MEMORY:-}"
only=""
usage="usage: $0 [--build DIR] [--package DIR] [--variant NAME=DIR]... [--work DIR] [--runs N]"
usage+=" [--tree-runs N] [--cpu N] [--big] [--memory] [--only dos|trees]"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --package) package="$(cd "$2" && pwd)"; shift 2 ;;
    --variant) variants+=("${2%%=*}=$(cd "${2#*=}" && pwd)"); shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --tree-runs) tree_runs="$2"; shift 2 ;;
    --cpu) cpu="$2"; shift 2 ;;
    --big) big=1; shift ;;
    --memory) memory=1; shift ;;
    --only) only="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

kirvo="$build/kirvo"
reference="$build/bench/reference"
peak_memory="$build/bench/peak_memory"
walk_floor="$build/bench/walk_floor"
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
for tool in hyperfine /usr/bin/time file taskset "$python" "$kirvo" "$reference" "$peak_memory" \
  "$walk_floor" ${package:+"$package/kirvo"}; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
for variant in ${variants[@]+"${variants[@]}"}; do
  [ -x "${variant#*=}/kirvo" ] || { echo "compare.sh: ${variant#*=}/kirvo is missing" >&2; exit 1; }
done

if [ -n "$package" ]; then
  variants=("package=$package" ${variants[@]+"${variants[@]}"})
fi

load_now() { cut -d' ' -f1-3 /proc/loadavg; }
echo "Started $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs, load $(load_now);" \
  "kirvo: $kirvo"

mkdir -p "$work"
cd "$work"

# The programs timed, by name (DIR stands for the fixture), and what was measured of them.
declare -A commands median user rss faults threads load
# measure KEY DIR PREPARE NAME...: the named programs' median wall time and mean user time on
# DIR, under KEY. The runs come in rounds that take the programs in turn, so that a slow spell
# of the machine falls on all of them alike; each median is over all of a program's runs.
# PREPARE (DIR in it replaced) runs before each run, when given. hyperfine's warnings about
# outliers go to a log; on failure the log is shown. A program's exit status is not looked at
# (the refusal ends with 2). SHELL_RUNS=1 runs them through hyperfine's shell (for pipelines;
# hyperfine subtracts the shell's start), RUNS and ROUNDS override the counts.
measure() {
  local key=$1 dir=$2 prepare=$3 round name value user_s
  shift 3
  local args=() extra=(-N) count="${RUNS:-$runs}" turns="${ROUNDS:-$rounds}" warmup=2
  for name in "$@"; do args+=(-n "$name" "${commands[$name]//DIR/$dir}"); done
  [ -n "$prepare" ] && extra+=(--prepare "${prepare//DIR/$dir}")
  [ -n "${SHELL_RUNS:-}" ] && extra=("${extra[@]:1}") warmup=1
  load[$key]="$(load_now)"
  rm -f "$work/$key".*.json
  for round in $(seq "$turns"); do
    hyperfine -i --warmup "$warmup" --runs "$(((count + turns - 1) / turns))" --style none \
      "${extra[@]}" --export-json "$work/$key.$round.json" "${args[@]}" >/dev/null \
      2>"$work/$key.log" || { cat "$work/$key.log" >&2; exit 1; }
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

# peak KEY DIR NAME...: the median of three runs' VmHWM (KiB) of the named programs on DIR, each
# the largest of the command's processes, and the most threads that process had at once. A
# command with a pipe runs under bash.
peak() {
  local key=$1 dir=$2 name command run kib count
  shift 2
  for name in "$@"; do
    command="${commands[$name]//DIR/$dir}"
    local samples=()
    for run in 1 2 3; do
      if [[ "$command" == *'|'* ]]; then
        "$peak_memory" -o "$work/peak" bash -c "$command" >/dev/null 2>&1 || true
      else
        eval "words=($command)"
        "$peak_memory" -o "$work/peak" "${words[@]}" >/dev/null 2>&1 || true
      fi
      read -r _ kib count _ < <(tail -1 "$work/peak")
      samples+=("$kib $count")
    done
    read -r kib count < <(printf '%s\n' "${samples[@]}" | sort -n | sed -n 2p)
    rss[$key.$name]=$kib
    threads[$key.$name]=$count
  done
}

# GNU time's count of minor page faults of one run (its %M is not used: see peak).
page_faults() { /usr/bin/time -f %R -o "$work/faults" "$@" >/dev/null 2>&1 || true; tail -1 "$work/faults"; }

calc() { "$python" -c "print(format($1, '$2'))"; }

check() {  # description, measured, comparison, limit
  if "$python" -c "import sys; sys.exit(0 if $2 $3 $4 else 1)"; then verdict=met; else verdict=MISSED; fi
  echo "- $1: $(calc "$2" .2f) (target $3 $4): $verdict"
}

# The DOS listing.
if [ "$only" != trees ]; then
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
    for size in "${sizes[@]}"; do echo "$("$1" "$size/*.wpm" | digest)  $size"; done
    echo "$(cd "$repo" && "$1" 'samples/*.*' | digest)  samples"
    echo "$(cd "$repo" && "$1" 'tests/data/real/*.*' /h | digest)  test-data"
  }
  if ! diff <(outputs "$kirvo") "$repo/bench/expected-output.sha256" >&2; then
    echo "compare.sh: kirvo's output differs from bench/expected-output.sha256" >&2
    exit 1
  fi

  # Each program with the size's directory in place of DIR; `file` gets the *.wpm names in any
  # case, as kirvo's DOS match finds them.
  names=(kirvo reference file python)
  declare -A commands=(
    [kirvo]="$kirvo 'DIR/*.wpm'"
    [reference]="$reference DIR"
    [file]="find -H DIR -maxdepth 1 -type f -iname '*.wpm' -exec file {} +"
    [python]="$python $describe DIR"
    [refusal]="$kirvo 'DIR/*.*'"
  )
  listers=(kirvo reference)  # the programs of the cold, huge and refusal tables
  builds=(kirvo)             # every build of kirvo, for the start-up row
  declare -A binaries=([kirvo]="$kirvo")
  for variant in ${variants[@]+"${variants[@]}"}; do
    name="kirvo-${variant%%=*}"
    binaries[$name]="${variant#*=}/kirvo"
    names+=("$name")
    listers+=("$name")
    builds+=("$name")
    commands[$name]="${binaries[$name]} 'DIR/*.wpm'"
    if ! diff <(outputs "${binaries[$name]}") "$repo/bench/expected-output.sha256" >&2; then
      echo "compare.sh: $name's output differs from bench/expected-output.sha256" >&2
      exit 1
    fi
  done
  for name in "${builds[@]}"; do commands[start-$name]="${binaries[$name]} --version"; done

  # All must find the same macros, or the timings compare different work.
  for size in "${sizes[@]}" huge; do
    expected="${macros[$size]}"
    found_kirvo=$(($("$kirvo" "$size/*.wpm" | wc -l) - 3))  # heading, rule, closing line
    found_reference=$("$reference" "$size" | wc -l)
    found_file=$expected found_python=$expected  # not run on the huge directory
    if [ "$size" != huge ]; then
      found_file=$(find -H "$size" -maxdepth 1 -type f -iname '*.wpm' -exec file {} + |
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
  done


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
  faults[refusal.refusal]=$(page_faults "$kirvo" 'full/*.*')
  start_names=()
  for name in "${builds[@]}"; do start_names+=("start-$name"); done
  measure start . "" "${start_names[@]}"
  peak start . "${start_names[@]}"


  echo
  echo "Directory: ${macros[full]} macros and ${non_macros[full]} other *.wpm among" \
    "${others[full]} other files (full); half of each (half); the same with every other file" \
    "needing an alias (alias-full, alias-half); the full size's macros among" \
    "$((macros[huge] + non_macros[huge] + others[huge])) entries (huge). Median of $runs runs;" \
    "peak memory: VmHWM at exit, median of 3 runs."
  for fixture in "" alias-; do
    echo
    echo "| program | ${fixture}full: median ms | time / kirvo | VmHWM KiB |" \
      "${fixture}half: median ms | full / half |"
    echo "|---|---:|---:|---:|---:|---:|"
    for name in "${names[@]}"; do
      full="${median[${fixture}full.$name]}"
      half="${median[${fixture}half.$name]}"
      echo "| $name | $(calc "$full" .1f) | $(calc "$full / ${median[${fixture}full.kirvo]}" .2f) |" \
        "${rss[${fixture}full.$name]} | $(calc "$half" .1f) | $(calc "$full / $half" .2f) |"
    done
    echo
    echo "Load average at the start: ${fixture}full ${load[${fixture}full]}," \
      "${fixture}half ${load[${fixture}half]}."
  done

  echo
  echo "Heads not in the page cache (the *.wpm files evicted before each run), and the huge directory:"
  echo
  echo "| program | full, cold: median ms | time / reference | alias-full, cold: median ms |" \
    "time / reference | huge: median ms | time / reference | huge: VmHWM KiB |"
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
  echo "Load average at the start: cold full ${load[cold-full]}, cold alias-full" \
    "${load[cold-alias-full]}, huge ${load[huge]}."

  echo
  echo "| '*.*' on full (ends in \"Too many files in directory\") | median ms | user ms |" \
    "minor page faults | VmHWM KiB |"
  echo "|---|---:|---:|---:|---:|"
  echo "| kirvo | $(calc "${median[refusal.refusal]}" .1f) | $(calc "${user[refusal.refusal]}" .1f) |" \
    "${faults[refusal.refusal]} | ${rss[refusal.refusal]} |"
  echo
  echo "| start-up: \`kirvo --version\` | median ms | user ms | VmHWM KiB |"
  echo "|---|---:|---:|---:|"
  for name in "${builds[@]}"; do
    echo "| $name | $(calc "${median[start.start-$name]}" .2f) |" \
      "$(calc "${user[start.start-$name]}" .2f) | ${rss[start.start-$name]} |"
  done
  echo
  echo "Load average at the start: refusal ${load[refusal]}, start-up ${load[start]}."
  echo

  for fixture in "" alias-; do
    k="${median[${fixture}full.kirvo]}"
    check "${fixture}full: kirvo time / reference time" "$k / ${median[${fixture}full.reference]}" \
      "<=" 0.80
    check "${fixture}full, cold heads: kirvo time / reference time" \
      "${median[cold-${fixture}full.kirvo]} / ${median[cold-${fixture}full.reference]}" "<=" 0.35
    check "${fixture}full: kirvo VmHWM above the reference's, KiB" \
      "${rss[${fixture}full.kirvo]} - ${rss[${fixture}full.reference]}" "<=" 512
    check "${fixture}full: kirvo time, full / half size" "$k / ${median[${fixture}half.kirvo]}" \
      "<=" 2.2
  done
  check "huge: kirvo VmHWM above the reference's, KiB" "${rss[huge.kirvo]} - ${rss[huge.reference]}" \
    "<=" 1024
  check "full: file time / kirvo time" "${median[full.file]} / ${median[full.kirvo]}" ">=" 10

fi

# The Linux listing.
if [ "$only" != dos ]; then
  # The Linux listing on trees. make_shapes.py makes the shapes of real archives; make_tree.py the
  # README's tree (200 directories, 20,000 macros among 200,000 other files) and its half.
  trees=(nested chains tiny wide deep readme readme-half)
  [ -n "$big" ] && trees+=(big)
  declare -A tree_about=(
    [nested]="~60,000 files in 1,500 directories nested up to 12 deep"
    [chains]="120 chains of 12 levels, 50 files per level"
    [tiny]="20,000 directories of one macro each"
    [wide]="one directory of 50,000 subdirectories, one macro in each"
    [deep]="a chain 2,000 levels deep, a side directory at each level"
    [readme]="the README's tree: 200 directories, 20,000 macros among 200,000 other files"
    [readme-half]="half of it: 100 directories, 10,000 macros among 100,000 other files"
    [big]="1,000,000 files in 10,000 directories"
  )
  declare -A tree_macros
  for tree in "${trees[@]}"; do
    case "$tree" in
      readme) stamp="200-20000-200000" ;;
      readme-half) stamp="100-10000-100000" ;;
      *) stamp="$tree-1" ;;
    esac
    if [ "$(head -1 "tree-$tree.made" 2>/dev/null)" != "$stamp" ]; then
      rm -rf "tree-$tree" "tree-$tree.made"
      case "$tree" in
        readme | readme-half)
          IFS=- read -r d m o <<<"$stamp"
          "$python" "$repo/bench/make_tree.py" "tree-$tree" --directories "$d" --macros "$m" \
            --others "$o"
          made=$m ;;
        *) made=$("$python" "$repo/bench/make_shapes.py" "$tree" "tree-$tree") ;;
      esac
      printf '%s\n%s\n' "$stamp" "$made" >"tree-$tree.made"
    fi
    tree_macros[$tree]=$(sed -n 2p "tree-$tree.made")
  done

  # The route kirvo opens heads by, for the minimal program: through /proc/thread-self/fd where
  # kirvo opens that, else through /proc/self/fd.
  route=proc-self
  if command -v strace >/dev/null &&
    strace -f -e trace=open,openat,?openat2 -o "$work/route" "$kirvo" -r tree-chains >/dev/null 2>&1 &&
    grep -q '/proc/thread-self/fd' "$work/route"; then
    route=thread-self
  fi

  # Where kirvo reopens through /proc/self/fd, the minimal program runs a second time as kirvo
  # could: a descriptor table per thread, reopening through /proc/thread-self/fd.
  tree_names=(kirvo parallel serial one-cpu minimal)
  [ "$route" = proc-self ] && tree_names+=(minimal-own)
  tree_variants=()  # the other builds of --package and --variant, timed beside kirvo
  for variant in ${variants[@]+"${variants[@]}"}; do
    tree_variants+=("kirvo-${variant%%=*}")
    commands[kirvo-${variant%%=*}]="${variant#*=}/kirvo -r DIR"
  done
  declare -A tree_commands=(
    [kirvo]="$kirvo -r DIR"
    [parallel]="find -H DIR -type f \\( -iname '*.wpm' -o -iname '*.edm' \\) -print0 | xargs -0 -P8 -n 512 head -c 128"
    [serial]="find -H DIR -type f \\( -iname '*.wpm' -o -iname '*.edm' \\) -print0 | xargs -0 head -c 128"
    [one-cpu]="taskset -c $cpu $kirvo -r DIR"
  )
  declare -A tree_threads
  for tree in "${trees[@]}"; do
    dir="tree-$tree"
    expected="${tree_macros[$tree]}"
    # The same listing on every CPU and on one, both streams, byte for byte.
    "$kirvo" -r "$dir" >"$work/out.all" 2>"$work/err.all" || true
    taskset -c "$cpu" "$kirvo" -r "$dir" >"$work/out.one" 2>"$work/err.one" || true
    if ! cmp -s "$work/out.all" "$work/out.one" || ! cmp -s "$work/err.all" "$work/err.one"; then
      echo "compare.sh: $tree: kirvo -r lists otherwise on one CPU" >&2
      exit 1
    fi
    for variant in ${variants[@]+"${variants[@]}"}; do
      if ! cmp -s "$work/out.all" <("${variant#*=}/kirvo" -r "$dir" 2>&1); then
        echo "compare.sh: $tree: kirvo-${variant%%=*} lists otherwise" >&2
        exit 1
      fi
    done
    found_kirvo=$(wc -l <"$work/out.all")
    found_floor=$(find -H "$dir" -type f \( -iname '*.wpm' -o -iname '*.edm' \) | wc -l)
    "$peak_memory" -o "$work/peak" "$kirvo" -r "$dir" >/dev/null 2>&1 || true
    read -r _ _ count _ < <(tail -1 "$work/peak")
    tree_threads[$tree]=$count
    found_minimal=$("$walk_floor" --threads "$count" --route "$route" "$dir")
    if [ "$found_kirvo" != "$expected" ] || [ "$found_floor" != "$expected" ] ||
      [ "$found_minimal" != "$expected" ] || [ -s "$work/err.all" ]; then
      echo "compare.sh: $tree: expected $expected macros, found kirvo $found_kirvo" \
        "($(wc -l <"$work/err.all") lines on standard error), floors $found_floor," \
        "minimal $found_minimal" >&2
      exit 1
    fi
  done
  # Every macro of the deep chain under a limit of 32 descriptors, as find lists them.
  deep_limited=$( (ulimit -n 32; "$kirvo" -r tree-deep 2>/dev/null || true) | wc -l)
  deep_find=$( (ulimit -n 32; find -H tree-deep -type f -iname '*.wpm' 2>/dev/null || true) | wc -l)

  for tree in "${trees[@]}"; do
    dir="tree-$tree"
    commands[kirvo]="${tree_commands[kirvo]}"
    commands[parallel]="${tree_commands[parallel]}"
    commands[serial]="${tree_commands[serial]}"
    commands[one-cpu]="${tree_commands[one-cpu]}"
    commands[minimal]="$walk_floor --threads ${tree_threads[$tree]} --route $route DIR"
    commands[minimal-own]="$walk_floor --threads ${tree_threads[$tree]} --route thread-self DIR"
    peak "tree-$tree" "$dir" "${tree_names[@]}" ${tree_variants[@]+"${tree_variants[@]}"}
    RUNS=$tree_runs SHELL_RUNS=1 measure "tree-$tree" "$dir" "" "${tree_names[@]}" \
      ${tree_variants[@]+"${tree_variants[@]}"}
  done

  own=""
  [ "$route" = proc-self ] && own="minimal, own tables: the same with a descriptor table per thread, reopening through /proc/thread-self/fd"
  echo
  echo "Trees (kirvo -r TREE; median of $(((tree_runs + rounds - 1) / rounds * rounds)) runs in" \
    "$rounds rounds that take the programs in turn, through hyperfine's shell; output to" \
    "/dev/null). parallel: \`${tree_commands[parallel]//DIR/TREE}\`; serial: the same without" \
    "-P8 -n 512; one CPU: \`taskset -c $cpu kirvo -r\`; minimal: bench/walk_floor on kirvo's" \
    "threads, route $route${own:+; $own}."
  echo
  for tree in "${trees[@]}"; do echo "- $tree: ${tree_about[$tree]}, ${tree_macros[$tree]} macros"; done
  echo
  own_header="" own_rule=""
  [ "$route" = proc-self ] && own_header=" minimal, own tables ms |" own_rule="---:|"
  echo "| tree | load at start | kirvo -r ms | parallel floor ms | serial floor ms | one CPU ms |" \
    "minimal ms (threads) |$own_header kirvo / parallel | kirvo / one CPU | kirvo / minimal |"
  echo "|---|---|---:|---:|---:|---:|---:|$own_rule---:|---:|---:|"
  for tree in "${trees[@]}"; do
    key="tree-$tree"
    k="${median[$key.kirvo]}"
    own_cell=""
    [ "$route" = proc-self ] && own_cell=" $(calc "${median[$key.minimal-own]}" .1f) |"
    echo "| $tree | ${load[$key]} | $(calc "$k" .1f) | $(calc "${median[$key.parallel]}" .1f) |" \
      "$(calc "${median[$key.serial]}" .1f) | $(calc "${median[$key.one-cpu]}" .1f) |" \
      "$(calc "${median[$key.minimal]}" .1f) (${tree_threads[$tree]}) |$own_cell" \
      "$(calc "$k / ${median[$key.parallel]}" .2f) | $(calc "$k / ${median[$key.one-cpu]}" .2f) |" \
      "$(calc "$k / ${median[$key.minimal]}" .2f) |"
  done
  echo
  echo "| tree | kirvo -r VmHWM KiB (threads) | parallel floor | serial floor | one CPU | minimal |"
  echo "|---|---:|---:|---:|---:|---:|"
  for tree in "${trees[@]}"; do
    key="tree-$tree"
    echo "| $tree | ${rss[$key.kirvo]} (${threads[$key.kirvo]}) | ${rss[$key.parallel]} |" \
      "${rss[$key.serial]} | ${rss[$key.one-cpu]} | ${rss[$key.minimal]} |"
  done
  if [ ${#tree_variants[@]} -gt 0 ]; then
    echo
    header="| tree | kirvo -r ms | VmHWM KiB |"
    rule="|---|---:|---:|"
    for name in "${tree_variants[@]}"; do
      header+=" $name ms | VmHWM KiB |"
      rule+="---:|---:|"
    done
    echo "$header"
    echo "$rule"
    for tree in "${trees[@]}"; do
      key="tree-$tree"
      row="| $tree | $(calc "${median[$key.kirvo]}" .1f) | ${rss[$key.kirvo]} |"
      for name in "${tree_variants[@]}"; do
        row+=" $(calc "${median[$key.$name]}" .1f) | ${rss[$key.$name]} |"
      done
      echo "$row"
    done
  fi
  echo
  echo "Finished $(date -u '+%H:%M UTC'), load $(load_now)."
  echo
  for tree in "${trees[@]}"; do
    key="tree-$tree"
    k="${median[$key.kirvo]}"
    case "$tree" in
      nested | chains | deep) check "$tree: kirvo time / parallel floor" "$k / ${median[$key.parallel]}" "<=" 0.5 ;;
      tiny | wide) check "$tree: kirvo time / parallel floor" "$k / ${median[$key.parallel]}" "<=" 0.8 ;;
    esac
    check "$tree: kirvo time / itself on one CPU" "$k / ${median[$key.one-cpu]}" "<=" 1.0
    check "$tree: kirvo time / minimal program" "$k / ${median[$key.minimal]}" "<=" 1.3
    check "$tree: kirvo VmHWM in MiB" "${rss[$key.kirvo]} / 1024" "<=" 4
  done
  check "deep under ulimit -n 32: macros kirvo lists / find lists" "$deep_limited / $deep_find" ">=" 1
  check "readme: kirvo time, full / half tree" \
    "${median[tree-readme.kirvo]} / ${median[tree-readme-half.kirvo]}" "<=" 2.2

fi

# Peak memory alone on trees too big to time often: a single directory costs what sorting its
# own names needs, the reading ahead holds a few MiB at most beyond the one-CPU run, and depth
# costs a few dozen bytes a level.
if [ "$only" != dos ] && [ -n "$memory" ]; then
  memory_trees=(flat siblings wider deeper)
  declare -A memory_about=(
    [flat]="one directory of 1,000,000 macros"
    [siblings]="ten sibling directories of 100,000 macros each"
    [wider]="one directory of 200,000 subdirectories, one macro in each"
    [deeper]="a chain 4,000 levels deep, a side directory at each level"
  )
  for tree in "${memory_trees[@]}"; do
    if [ "$(head -1 "tree-$tree.made" 2>/dev/null)" != "$tree-1" ]; then
      rm -rf "tree-$tree" "tree-$tree.made"
      made=$("$python" "$repo/bench/make_shapes.py" "$tree" "tree-$tree")
      printf '%s\n%s\n' "$tree-1" "$made" >"tree-$tree.made"
    fi
    expected=$(sed -n 2p "tree-$tree.made")
    "$kirvo" -r "tree-$tree" >"$work/out.all" 2>"$work/err.all" || true
    taskset -c "$cpu" "$kirvo" -r "tree-$tree" >"$work/out.one" 2>"$work/err.one" || true
    if ! cmp -s "$work/out.all" "$work/out.one" || ! cmp -s "$work/err.all" "$work/err.one"; then
      echo "compare.sh: $tree: kirvo -r lists otherwise on one CPU" >&2
      exit 1
    fi
    if [ "$(wc -l <"$work/out.all")" != "$expected" ] || [ -s "$work/err.all" ]; then
      echo "compare.sh: $tree: expected $expected macros, kirvo lists $(wc -l <"$work/out.all")" >&2
      exit 1
    fi
  done
  commands[kirvo]="$kirvo -r DIR"
  commands[one-cpu]="taskset -c $cpu $kirvo -r DIR"
  commands[grep]="grep -r -l WPC DIR"
  commands[find]="find DIR -type f -iname '*.wpm'"
  for tree in "${memory_trees[@]}"; do
    load[tree-$tree]="$(load_now)"
    peak "tree-$tree" "tree-$tree" kirvo one-cpu grep find \
      ${tree_variants[@]+"${tree_variants[@]}"}
  done
  echo
  echo "Peak memory alone (VmHWM at exit, median of 3 runs). grep: \`grep -r -l WPC TREE\`;" \
    "find: \`find TREE -type f -iname '*.wpm'\`; one CPU: \`taskset -c $cpu kirvo -r\`."
  echo
  for tree in "${memory_trees[@]}"; do
    echo "- $tree: ${memory_about[$tree]}, $(sed -n 2p "tree-$tree.made") macros"
  done
  echo
  header="| tree | load at start | kirvo -r VmHWM KiB (threads) | one CPU | grep -r | find |"
  rule="|---|---|---:|---:|---:|---:|"
  for name in ${tree_variants[@]+"${tree_variants[@]}"}; do
    header+=" $name |"
    rule+="---:|"
  done
  echo "$header"
  echo "$rule"
  for tree in "${memory_trees[@]}"; do
    key="tree-$tree"
    row="| $tree | ${load[$key]} | ${rss[$key.kirvo]} (${threads[$key.kirvo]}) |"
    row+=" ${rss[$key.one-cpu]} | ${rss[$key.grep]} | ${rss[$key.find]} |"
    for name in ${tree_variants[@]+"${tree_variants[@]}"}; do row+=" ${rss[$key.$name]} |"; done
    echo "$row"
  done
  echo
  check "flat: kirvo VmHWM / grep -r's" "${rss[tree-flat.kirvo]} / ${rss[tree-flat.grep]}" "<=" 1
  check "siblings: kirvo VmHWM above itself on one CPU, MiB" \
    "(${rss[tree-siblings.kirvo]} - ${rss[tree-siblings.one-cpu]}) / 1024" "<=" 3
  check "deeper: kirvo VmHWM in MiB" "${rss[tree-deeper.kirvo]} / 1024" "<=" 4
fi
