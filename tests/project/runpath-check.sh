#!/usr/bin/env bash
# The run-time search paths of every ELF file below the folders given (a build tree's bin/ and lib/,
# an unpacked package): each RUNPATH or RPATH entry must be an absolute folder or one below the
# file's own folder ($ORIGIN), and no folder named may be writable by everyone. An empty entry (the
# loader takes it for the current folder) or a relative one lets whoever owns the folder a program
# is started from put libraries into it.
#   runpath-check.sh FOLDER...
set -euo pipefail
command -v readelf >/dev/null || { echo "SKIP: readelf is not installed"; exit 77; }
[ $# -gt 0 ] || { echo "usage: runpath-check.sh FOLDER..."; exit 2; }
files=0
problems=0
refuse() { echo "REFUSED: $1: $2"; problems=$((problems + 1)); }
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] || continue
  files=$((files + 1))
  dynamic=$(readelf -d "$f" 2>/dev/null || true)
  while IFS= read -r line; do
    value=${line#*\[}
    value=${value%\]*}
    # Every entry, the empty ones between two colons or at either end included.
    entries=()
    rest=$value
    while :; do
      entries+=("${rest%%:*}")
      [[ "$rest" == *:* ]] || break
      rest=${rest#*:}
    done
    empty_seen=0
    for entry in "${entries[@]}"; do
      case "$entry" in
        "") [ "$empty_seen" = 1 ] || refuse "$f" "an empty entry (the current folder) in '$value'"; empty_seen=1; continue ;;
        '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) folder="$(dirname "$f")/${entry#*ORIGIN?}" ;;
        /*) folder=$entry ;;
        *) refuse "$f" "a relative entry '$entry' in '$value'"; continue ;;
      esac
      [ "$entry" != '$ORIGIN' ] && [ "$entry" != '${ORIGIN}' ] || folder=$(dirname "$f")
      if [ -d "$folder" ] && [ -n "$(find "$(readlink -f "$folder")" -maxdepth 0 -perm -o+w)" ]; then
        refuse "$f" "'$entry' names $folder, which everyone may write"
      fi
    done
  done < <(grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic" || true)
done < <(find "$@" -type f -print0)
[ "$files" -gt 0 ] || { echo "FAIL: no ELF file below $*"; exit 1; }
[ "$problems" -eq 0 ] || { echo "FAIL: $problems search path entries refused in $files ELF files"; exit 1; }
echo "search paths of $files ELF files: ok"
