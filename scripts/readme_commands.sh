#!/usr/bin/env bash
# Runs every command of the sh blocks of the README and docs/ as written, in order, in one
# shell, in a copy of this repository (so the videos, logs and builds it makes land in a
# throwaway folder): a check that the README works for a new user after scripts/play.sh. Window runs play under a
# virtual X display with SDL's dummy sound driver, to their end. Commands that change the
# machine itself (the test suite, installing the package) are listed as skipped; a server is
# started, asked for its page and stopped.
# Usage: scripts/readme_commands.sh   (prints one line per command; status 1 if one failed)
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in xvfb-run curl; do
  command -v "$tool" >/dev/null || { echo "readme_commands: $tool is missing (scripts/setup.sh test)" >&2; exit 1; }
done

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git ls-files -z | xargs -0 cp --parents -t "$copy"
# The commands, one a line: the sh blocks without comments.
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' README.md docs/*.md |
  sed 's/[[:space:]]*# .*$//' | grep -v '^[[:space:]]*$' >"$copy/commands.txt"

cat >"$copy/run_all.sh" <<'RUNNER'
#!/usr/bin/env bash
# One shell for all, so that `export PATH=...` holds for the commands after it.
failures=0
while IFS= read -r command; do
  case "$command" in
    "scripts/test.sh" | "scripts/install.sh" | "apt install "* | "cmake --install "*)
      echo "skipped (changes the machine or runs the whole suite): $command"
      continue ;;
    "scripts/web.sh" | "scripts/web.sh --port "*)
      port=$(sed -n 's/.*--port \([0-9]*\).*/\1/p' <<<"$command")
      port=${port:-8080}
      eval "$command" >server.log 2>&1 &
      server=$!
      status=1
      for _ in $(seq 1 240); do
        if curl -fs -o /dev/null "http://127.0.0.1:$port/"; then status=0; break; fi
        sleep 1
      done
      kill "$server" 2>/dev/null; wait "$server" 2>/dev/null
      ;;
    *)
      eval "$command" >command.log 2>&1 </dev/null
      status=$?
      ;;
  esac
  if [ "$status" -eq 0 ]; then
    echo "ok: $command"
  else
    echo "FAILED ($status): $command"
    tail -n 5 command.log server.log 2>/dev/null | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done <commands.txt
exit $((failures > 0))
RUNNER

cd "$copy"
CMAKE_BUILD_PARALLEL_LEVEL=$(( $(nproc) < 8 ? $(nproc) : 8 )) SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1920x1080x24" bash run_all.sh
