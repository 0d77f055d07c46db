#!/usr/bin/env bash
# Recovery data: `tarvik pack -r 10` against `tarvik pack` of the same input (the cost of making
# 10 % of recovery data), the size of NAME.kzr against the archive's, and `tarvik repair` of an
# archive with 5 % of its bytes zeroed in the middle against `tarvik unpack` of the sound archive
# (a repair reads the archive and the recovery data and rewrites the damaged volume). Inputs are
# those of pack.sh (the /usr/include copy, the large mixed file); the repaired archive is compared
# with the original (untimed). Everything on a tmpfs.
# shellcheck source=bench/common.bash
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

work=$BENCH_TMP/recovery
mkdir -p "$work/folder" "$work/file"

say "Inputs (made once, kept in $BENCH_CACHE):"
inc=$(include_copy)
link_tree "$inc" "$work/folder/inc"
big=$(big_file)
ln "$big" "$work/file/big.bin" 2>/dev/null || cp "$big" "$work/file/big.bin"
inc_bytes=$(tree_bytes "$work/folder/inc")
big_bytes=$(size_of "$work/file/big.bin")
note "folder: $(mib "$inc_bytes") MiB in $(tree_files "$work/folder/inc") files"
note "file:   $(mib "$big_bytes") MiB, mixed (1/4 pseudo-random, 3/4 text)"
explain_runs "with recovery data" "without"
note "threads: tarvik -j $THREADS; $(nproc) cores, load $(loadavg)"
echo

pack_cmd() { printf '%q ' "$TV" pack -o -j "$THREADS" "$@"; }

summary=()
status=0
# recovery_case LABEL DIR ITEM BYTES
recovery_case() {
  local label=$1 dir=$2 item=$3 bytes=$4
  cd "$dir" || exit 1
  compare "rm -f r.kzv r.kzr" "$(pack_cmd -r 10 -n r "$item")" "rm -f p.kzv" "$(pack_cmd -n p "$item")"
  table_row "$label" "pack -r 10" "$bytes" "$A_WALL" "$A_CPU" "$A_RSS" "$(size_of r.kzv)"
  table_row "" "pack" "$bytes" "$B_WALL" "$B_CPU" "$B_RSS" "$(size_of p.kzv)"
  table_ratio "with/without" "$A_WALL" "$B_WALL" "$A_CPU" "$B_CPU" "$A_RSS" "$B_RSS"
  table_load
  local archive kzr
  archive=$(size_of r.kzv)
  kzr=$(size_of r.kzr)
  summary+=("$(printf '%-17s pack -r 10 x%s of pack (%.2f s vs %.2f s); r.kzr %s MiB = %s of the archive' \
    "$label:" "$(ratio "$A_WALL" "$B_WALL")" "$A_WALL" "$B_WALL" "$(mib "$kzr")" "$(ratio "$kzr" "$archive")")")

  # 5 % of the archive zeroed from its middle; each repair starts from that damaged copy.
  cp r.kzv sound.kzv
  cp r.kzv damaged.kzv
  python3 - "$archive" <<'PY'
import sys
size = int(sys.argv[1])
with open("damaged.kzv", "r+b") as f:
    f.seek(size // 2)
    f.write(bytes(size // 20))
PY
  compare "cp damaged.kzv r.kzv; rm -f r.kzv.bad" "$(printf '%q ' "$TV" repair r.kzv)" \
    "rm -rf out" "$(printf '%q ' "$TV" unpack -o -j "$THREADS" sound.kzv -C out)"
  table_row "" "repair 5 %" "$archive" "$A_WALL" "$A_CPU" "$A_RSS"
  table_row "" "unpack" "$archive" "$B_WALL" "$B_CPU" "$B_RSS"
  table_ratio "repair/unpack" "$A_WALL" "$B_WALL" "$A_CPU" "$B_CPU" "$A_RSS" "$B_RSS"
  table_load
  summary+=("$(printf '%-17s repair of 5 %% x%s of unpack (%.2f s vs %.2f s)' \
    "$label:" "$(ratio "$A_WALL" "$B_WALL")" "$A_WALL" "$B_WALL")")
  if ! cmp -s r.kzv sound.kzv; then
    summary+=("$label: the repaired archive differs from the original")
    status=1
  fi
  rm -rf out r.kzv r.kzr r.kzv.bad p.kzv sound.kzv damaged.kzv
  cd - >/dev/null || exit 1
}

start=$EPOCHREALTIME
table_head
hr
recovery_case "folder (include)" "$work/folder" inc "$inc_bytes"
recovery_case "file (mixed)" "$work/file" big.bin "$big_bytes"
hr
echo
say "Summary:"
for line in "${summary[@]}"; do note "$line"; done
say "recovery.sh measured in $(fmt %.0f "$EPOCHREALTIME - $start") s"
exit $status
