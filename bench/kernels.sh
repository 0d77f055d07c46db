#!/usr/bin/env bash
# The libraries Tarvik inflates and checks with, side by side on the same bytes, one thread
# (bench_inflate_kernels, bench/inflate_kernels.cpp): zlib, libdeflate and ISA-L inflating the
# large mixed file as one streamed entry (64 KiB pieces in, 128 KiB blocks out) and the files of
# the /usr/include copy of at most 256 KiB whole, and the CRC-32 and Adler-32 of the large file.
# CPU time, best of 3; ratios to zlib's time (below 1.00: faster). Which library serves which
# path follows from it (README.md, "Compression libraries").
# shellcheck source=bench/common.bash
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"

: "${INFLATE_KERNELS:=$repo_dir/build/linux/bench_inflate_kernels}"
[ -x "$INFLATE_KERNELS" ] || {
  echo "bench: no program $INFLATE_KERNELS (cmake --build --preset linux --target bench_inflate_kernels)" >&2
  exit 1
}
say "Inputs (made once, kept in $BENCH_CACHE):"
inc=$(include_copy)
big=$(big_file)
note "file:   $(mib "$(size_of "$big")") MiB, mixed; folder: $(tree_files "$inc") files"
note "$(nproc) cores, load $(loadavg)"
echo
"$INFLATE_KERNELS" "$big" "$inc"
echo
note "load $(loadavg) after"
