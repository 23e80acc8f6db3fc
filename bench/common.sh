# What bench/run.sh and bench/threads.sh share; sourced by both.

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
