#!/usr/bin/env bash
# Fails when a file under src/<layer>/ includes a header of a higher or sibling layer. The layers,
# lowest first: base < dsp < denoise, neural < voice, spatial, control < core; a folder may
# include its own headers and those of lower layers (and the public velmora.h). The two
# denoisers sit side by side below voice, whose noise suppressor owns both. A folder under src/
# that is missing from the table below fails too, so a new subsystem gets its place. Every
# spelling that compiles is read: "layer/x.h" and <layer/x.h> name the layer from src/, and a
# relative "../layer/x.h" is resolved from the including file's folder.
set -euo pipefail
source_dir=$1

declare -A rank=([base]=0 [dsp]=1 [denoise]=2 [neural]=2 [voice]=3 [spatial]=3 [control]=3 [core]=4)

failures=0
checked=0
for folder in "$source_dir"/*/; do
  layer=$(basename "$folder")
  if [ -z "${rank[$layer]+set}" ]; then
    echo "src/$layer: not in the layer table of $(basename "$0")"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r file; do
    relative=src/${file#"$source_dir"/}
    while IFS= read -r header; do
      checked=$((checked + 1))
      case $header in
        ./* | ../*)
          # Relative to the including file: what it reaches, seen from src/.
          header=$(realpath -m --relative-to="$source_dir" "$(dirname "$file")/$header")
          ;;
      esac
      target=${header%%/*}
      [ "$target" = "$header" ] && continue  # no folder: the public header or a file beside it
      [ -z "${rank[$target]+set}" ] && continue  # not one of our layers
      [ "$target" = "$layer" ] && continue
      [ "${rank[$target]}" -lt "${rank[$layer]}" ] && continue
      echo "$relative includes $header: $target is not below $layer"
      failures=$((failures + 1))
    done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*("([^"]+)"|<([^>]+)>).*/\2\3/p' "$file")
  done < <(find "$folder" -type f | sort)
done

if [ "$failures" -ne 0 ]; then
  echo "$failures fault(s) against the layer order"
  exit 1
fi
echo "layers: $checked includes checked, none upward or sideways"
