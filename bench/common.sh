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
