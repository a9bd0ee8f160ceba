#!/usr/bin/env bash
# Keeps includes one-way: a file may include headers of its own folder and of
# the folders its library links, directly or through a lower layer, and
# nothing else. Qt belongs to the windows alone.
#   scripts/check-layers.sh [ROOT]     exit 0 when every include is allowed
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root"

# folder: the folders it may include from (itself included)
declare -A allowed=(
  [core]="core"
  [sound]="core sound"
  [serial]="core serial"
  [device]="core serial device"
  [programming]="core serial device sound programming"
  [convert]="core sound convert"
  [cli]="core serial device sound programming convert cli"
  [gui]="core serial device sound programming convert gui"
  [sim]="sim"
)
layers=" ${!allowed[*]} "

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do
    while IFS=: read -r line text; do
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
      top=${target%%/*}
      [ "$top" != "$target" ] || continue          # a header beside the file
      case "$layers" in *" $top "*) ;; *) continue ;; esac
      case " ${allowed[$folder]} " in
        *" $top "*) ;;
        *) echo "$file:$line: $folder/ may not include $target"; status=1 ;;
      esac
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    if [ "$folder" != gui ] && grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file" >/dev/null; then
      echo "$file: Qt outside gui/"
      status=1
    fi
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0)
done
[ $status -eq 0 ] && echo "layers: every include goes down"
exit $status
