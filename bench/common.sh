# shellcheck shell=bash
# What the scripts of bench/ share; each sources it first.

# need COMMAND PACKAGE: COMMAND noted as missing, with the Debian package that has it, where
# it is not found; need_benchmark: Google Benchmark's header, the same; stop_if_missing: what
# is missing named, and the script stopped. Nothing is installed.
missing=()
need() { command -v "$1" >/dev/null || missing+=("$1 (Debian package $2)"); }
need_benchmark() {
  [ -e /usr/include/benchmark/benchmark.h ] ||
    missing+=("Google Benchmark (Debian package libbenchmark-dev)")
}
stop_if_missing() {
  if [ ${#missing[@]} -gt 0 ]; then
    echo "$0 needs:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
}

# built_at COMMIT DIR TARGET [CMAKE_OPTION...]: TARGET of COMMIT's tree, from git, built in
# DIR/build (Release, no tests) unless it is there already.
built_at() {
  local commit=$1 dir=$2 target=$3
  shift 3
  [ -e "$dir/build/build.ninja" ] && cmake --build "$dir/build" -j6 --target "$target" \
    >/dev/null 2>&1 && return
  rm -rf "$dir"
  mkdir -p "$dir"
  git archive "$commit" | tar -x -C "$dir"
  cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    "$@" >/dev/null
  cmake --build "$dir/build" -j6 --target "$target" >/dev/null
}

# ten_million DATA KIND...: DATA/KIND-10M.txt, ten million numbers of each KIND that
# bench/generate.py writes, unless one newer than the generator is there already.
ten_million() {
  local data=$1 kind
  shift
  for kind in "$@"; do
    [ "$data/$kind-10M.txt" -nt bench/generate.py ] ||
      python3 bench/generate.py "$kind" "$data/$kind-10M.txt" 10000000
  done
}

# same INPUT PROGRAM...: every program prints the same on INPUT, or the run stops.
same() {
  local first_out
  first_out=$(eval "$2" <"$1")
  for p in "${@:3}"; do
    if [ "$(eval "$p" <"$1")" != "$first_out" ]; then
      echo "$2 and $p differ on $1" >&2
      exit 1
    fi
  done
}

# The commands to time, each with its name: add NAME COMMAND.
commands=()
add() { commands+=(-n "$1" "$2"); }

# timed_rounds ROUNDS RUNS JSON_PREFIX: hyperfine over every command added, in ROUNDS rounds of
# RUNS runs each, each round in an order of its own, so that no command always follows the
# same one; round N's times go to JSON_PREFIX-N.json.
timed_rounds() {
  local round i shuffled
  for round in $(seq 1 "$1"); do
    echo "round $round of $1" >&2
    shuffled=()
    for i in $(seq 0 $((${#commands[@]} / 3 - 1)) | shuf); do
      shuffled+=("${commands[@]:$((3 * i)):3}")
    done
    hyperfine --warmup 1 --runs "$2" --export-json "$3-$round.json" "${shuffled[@]}" >/dev/null
  done
}
