#!/usr/bin/env bash
# Packing a .zip: `tarvik pack --zip` against `tarvik pack` (a .kzv) of the same files in the
# same run, the two taking turns (the aim: a .zip within 1.1 times the .kzv's time, both made by
# the same walk and workers), then against `zip -6 -r -q` (the same default level; zip on one
# core), then `tarvik pack --zip -e` (WinZip's AES, a key derived by PBKDF2 for every file)
# against the plain .zip. Inputs of pack.sh: the /usr/include copy and the large mixed file.
# Wall time (best of $REPS runs), MB/s of input, CPU time, peak memory and archive size; the
# .zip of tarvik is then tested by unzip -t and unpacked by unzip and compared with the
# original (untimed). Everything on a tmpfs.
# shellcheck source=bench/common.bash
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

work=$BENCH_TMP/zip
mkdir -p "$work/folder" "$work/file"
password='Пароль для замеров'

say "Inputs (made once, kept in $BENCH_CACHE):"
inc=$(include_copy)
link_tree "$inc" "$work/folder/inc"
big=$(big_file)
ln "$big" "$work/file/big.bin" 2>/dev/null || cp "$big" "$work/file/big.bin"
inc_bytes=$(tree_bytes "$work/folder/inc")
big_bytes=$(size_of "$work/file/big.bin")
note "folder: $(mib "$inc_bytes") MiB in $(tree_files "$work/folder/inc") files"
note "file:   $(mib "$big_bytes") MiB, mixed (1/4 pseudo-random, 3/4 text)"
explain_runs "A" "B"
note "threads: tarvik -j $THREADS, zip 1; $(nproc) cores, load $(loadavg)"
echo

pack_cmd() { printf '%q ' "$TV" pack -j "$THREADS" "$@"; }

summary=()
status=0
# zip_case LABEL DIR ITEM BYTES
zip_case() {
  local label=$1 dir=$2 item=$3 bytes=$4
  cd "$dir" || exit 1
  compare "rm -f t.zip" "$(pack_cmd --zip -n t "$item")" "rm -f t.kzv" "$(pack_cmd -n t "$item")"
  table_row "$label" "tarvik --zip" "$bytes" "$A_WALL" "$A_CPU" "$A_RSS" "$(size_of t.zip)"
  table_row "" "tarvik .kzv" "$bytes" "$B_WALL" "$B_CPU" "$B_RSS" "$(size_of t.kzv)"
  table_ratio "zip/kzv" "$A_WALL" "$B_WALL" "$A_CPU" "$B_CPU" "$A_RSS" "$B_RSS" \
    "$(size_of t.zip)" "$(size_of t.kzv)"
  table_load
  summary+=("$(printf '%-17s --zip against .kzv   wall x%s (%.2f s vs %.2f s), CPU x%s, size x%s' \
    "$label:" "$(ratio "$A_WALL" "$B_WALL")" "$A_WALL" "$B_WALL" "$(ratio "$A_CPU" "$B_CPU")" \
    "$(ratio "$(size_of t.zip)" "$(size_of t.kzv)")")")

  compare "rm -f t.zip" "$(pack_cmd --zip -n t "$item")" "rm -f z.zip" "$(printf '%q ' zip -6 -r -q z.zip "$item")"
  table_row "" "zip -6 -r" "$bytes" "$B_WALL" "$B_CPU" "$B_RSS" "$(size_of z.zip)"
  table_ratio "tarvik/zip" "$A_WALL" "$B_WALL" "$A_CPU" "$B_CPU" "$A_RSS" "$B_RSS" \
    "$(size_of t.zip)" "$(size_of z.zip)"
  table_load
  summary+=("$(printf '%-17s --zip against zip -6 wall x%s (%.2f s vs %.2f s), CPU x%s, size x%s' \
    "$label:" "$(ratio "$A_WALL" "$B_WALL")" "$A_WALL" "$B_WALL" "$(ratio "$A_CPU" "$B_CPU")" \
    "$(ratio "$(size_of t.zip)" "$(size_of z.zip)")")")

  compare "rm -f e.zip" "$(pack_cmd --zip -e -p "$password" -n e "$item")" \
    "rm -f t.zip" "$(pack_cmd --zip -n t "$item")"
  table_row "" "--zip -e" "$bytes" "$A_WALL" "$A_CPU" "$A_RSS" "$(size_of e.zip)"
  table_ratio "aes/plain" "$A_WALL" "$B_WALL" "$A_CPU" "$B_CPU" "$A_RSS" "$B_RSS" \
    "$(size_of e.zip)" "$(size_of t.zip)"
  table_load
  summary+=("$(printf '%-17s --zip -e against --zip wall x%s (%.2f s vs %.2f s), CPU x%s' \
    "$label:" "$(ratio "$A_WALL" "$B_WALL")" "$A_WALL" "$B_WALL" "$(ratio "$A_CPU" "$B_CPU")")")

  rm -rf ot
  if ! unzip -tqq t.zip || ! unzip -qq t.zip -d ot || ! diff -r -q "$item" "ot/$item" >/dev/null; then
    summary+=("$label: unzip finds the .zip unsound or its files differ from the original")
    status=1
  fi
  rm -rf ot t.zip t.kzv z.zip e.zip
  cd - >/dev/null || exit 1
}

start=$EPOCHREALTIME
table_head
hr
zip_case "folder (include)" "$work/folder" inc "$inc_bytes"
zip_case "file (mixed)" "$work/file" big.bin "$big_bytes"
hr
echo
say "Summary:"
for line in "${summary[@]}"; do note "$line"; done
say "zip.sh measured in $(fmt %.0f "$EPOCHREALTIME - $start") s"
exit $status
