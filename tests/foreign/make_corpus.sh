#!/usr/bin/env bash
# Makes the corpus of archives of other programs that tests/foreign reads: one source tree
# (Cyrillic names, an empty folder, a file of no bytes, a file larger than an entry inflated
# whole) and that tree packed by the tools Debian ships, in every format and method Tarvik
# reads; rar samples come from libarchive's own source package (no free tool writes rar),
# kept by scripts/libarchive-windows in the cache. Also hostile archives. Writes
# DEST/manifest.txt: one line per archive, "NAME EXPECT [PASSWORD]", EXPECT one of
#   tree     unpacks to the whole source tree
#   files    to its files only (the format keeps no folders)
#   single   to src/readme.txt alone
#   rar      to what the sample holds (listed and tested, not compared)
#   unsupported  a method the library cannot decode: the run fails, naming it, nothing left
#   refused  a hostile archive: nothing may land outside the target, and the run fails
#
#   make_corpus.sh DEST
set -euo pipefail
dest=$(realpath -m "$1")  # the script moves into it
rm -rf "$dest"
mkdir -p "$dest/src"
cd "$dest"

# The source tree. Dates on even seconds: zip and cab keep times to two seconds.
mkdir -p "src/Документы/пустая папка" "src/Документы/Фото"
for i in $(seq 1 400); do echo "Строка $i отчёта за май: всё в порядке."; done >"src/Документы/Отчёт за май.txt"
head -c 200000 /dev/urandom >"src/Документы/Фото/снимок.bin"
for i in $(seq 1 20000); do echo "line $i"; done >>"src/Документы/Фото/снимок.bin"
: >"src/пустой.txt"
echo "Tarvik reads this." >src/readme.txt
find src -type f -exec touch -d "2023-05-06 07:08:10" {} +

seven=$(command -v 7zz || command -v 7z)
manifest=$dest/manifest.txt
: >"$manifest"
add() { echo "$*" >>"$manifest"; }

(cd src && zip -qrX ../zip-deflate.zip .) && add zip-deflate.zip tree
(cd src && zip -qrX0 ../zip-stored.zip .) && add zip-stored.zip tree
(cd src && zip -qrX -Z bzip2 ../zip-bzip2.zip .) && add zip-bzip2.zip tree
(cd src && zip -qrX -P tajna123 ../zip-zipcrypto.zip .) && add zip-zipcrypto.zip tree tajna123
# libarchive 3.6 has no Deflate64 decoder: such an archive must fail cleanly, naming the method.
(cd src && "$seven" a -bd -bso0 -tzip -mm=Deflate64 ../zip-deflate64.zip .) && add zip-deflate64.zip unsupported
(cd src && "$seven" a -bd -bso0 -tzip -mm=LZMA ../zip-lzma.zip .) && add zip-lzma.zip tree
# A zip as DOS and a Russian Windows wrote them: names in cp866, no UTF-8 flag.
mkdir dos
(cd src && find . -mindepth 1 | sort) | while read -r item; do
  oem=$(printf '%s' "$item" | iconv -f UTF-8 -t CP866)
  if [ -d "src/$item" ]; then mkdir -p "dos/$oem"; else cp -p "src/$item" "dos/$oem"; fi
done
(cd dos && LANG=C zip -qr ../zip-cp866.zip .) && add zip-cp866.zip tree
rm -rf dos
(cd src && "$seven" a -bd -bso0 -tzip -ptajna123 -mem=AES256 ../zip-aes.zip .) && add zip-aes.zip tree tajna123
for method in LZMA2 LZMA PPMd BZip2 Deflate; do
  (cd src && "$seven" a -bd -bso0 -t7z -m0=$method "../7z-$method.7z" .) && add "7z-$method.7z" tree
done
(cd src && tar -cf ../tar-plain.tar .) && add tar-plain.tar tree
(cd src && tar -czf ../tar-gz.tar.gz .) && add tar-gz.tar.gz tree
(cd src && tar -cjf ../tar-bz2.tar.bz2 .) && add tar-bz2.tar.bz2 tree
(cd src && tar -cJf ../tar-xz.tar.xz .) && add tar-xz.tar.xz tree
(cd src && tar --zstd -cf ../tar-zst.tar.zst .) && add tar-zst.tar.zst tree
(cd src && tar -cf - . | lz4 -q >../tar-lz4.tar.lz4) && add tar-lz4.tar.lz4 tree
# A tar read from the extension alone would be wrong: this one is named like a zip.
cp tar-gz.tar.gz tar-named-zip.zip && add tar-named-zip.zip tree
gzip -9nc src/readme.txt >readme.txt.gz && add readme.txt.gz single
xz -c src/readme.txt >readme.txt.xz && add readme.txt.xz single
bzip2 -c src/readme.txt >readme.txt.bz2 && add readme.txt.bz2 single
zstd -qc src/readme.txt >readme.txt.zst && add readme.txt.zst single
# Only gzip's header may hold a date; the others take the file's own, as gunzip does.
touch -d "2023-05-06 07:08:10" readme.txt.*
xorriso -as mkisofs -quiet -R -J -o image.iso src 2>/dev/null && add image.iso tree
(cd src && mapfile -t files < <(find . -type f | sort) && gcab -c ../cabinet.cab "${files[@]}") &&
  add cabinet.cab files
(cd src && find . | sort | cpio -o -H newc --quiet >../newc.cpio) && add newc.cpio tree

# rar and rar5: the samples of libarchive's source package, when the cache holds them.
samples=${TARVIK_RAR_SAMPLES:-}
if [ -n "$samples" ] && [ -d "$samples" ]; then
  for sample in "$samples"/*.rar; do
    [ -f "$sample" ] || continue
    cp "$sample" . && add "$(basename "$sample")" rar
  done
fi

# Hostile archives.
mkdir -p hostile && echo "escaped" >hostile/x
(cd hostile && tar -cf ../slip.tar --transform 's,^,../../,' x) && add slip.tar refused
(cd hostile && tar -cPf ../absolute.tar --transform 's,^,/tmp/tarvik-absolute-,' x) && add absolute.tar refused
(cd hostile && ln -s /etc/passwd link && tar -cf ../symlink.tar link) && add symlink.tar refused
(cd hostile && mkdir -p d && ln -s /etc d/up && tar -cf ../symlink-dir.tar d) && add symlink-dir.tar refused
head -c 30000 7z-LZMA2.7z >truncated.7z && add truncated.7z refused
# Zip bombs over the deflate of 10 MiB of zeros (gzip's stream without its header and
# trailer, its CRC-32 and size kept): an entry that says 1,000 bytes, and 100 entries whose
# central headers all point at the same data. And a zip slip: the same data named "../../x".
head -c 10485760 /dev/zero | gzip -9n >zeros.gz
perl -e '
  local $/;
  open my $in, "<", "zeros.gz" or die; binmode $in; my $gz = <$in>;
  my $data = substr($gz, 10, length($gz) - 18);
  my ($crc, $size) = unpack("VV", substr($gz, -8));
  sub local_header { my ($name, $said) = @_;
    pack("VvvvvvVVVvv", 0x04034b50, 20, 0, 8, 0, 0x21, $crc, length $data, $said, length $name, 0) . $name }
  sub central { my ($name, $said, $offset) = @_;
    pack("VvvvvvvVVVvvvvvVV", 0x02014b50, 20, 20, 0, 8, 0, 0x21, $crc, length $data, $said,
         length $name, 0, 0, 0, 0, 0x20, $offset) . $name }
  sub write_zip { my ($file, $local, $count, $central) = @_;
    open my $out, ">", $file or die; binmode $out;
    print $out $local . $central . pack("VvvvvVVv", 0x06054b50, 0, 0, $count, $count,
                                        length $central, length $local, 0) }
  write_zip("zip-bomb-size.zip", local_header("bomb.txt", 1000) . $data, 1, central("bomb.txt", 1000, 0));
  write_zip("zip-bomb-overlap.zip", local_header("a.txt", $size) . $data, 100,
            join("", map { central(sprintf("f%03d.txt", $_), $size, 0) } 1 .. 100));
  write_zip("zip-slip.zip", local_header("../../x", $size) . $data, 1, central("../../x", $size, 0));
' && add zip-bomb-size.zip refused && add zip-bomb-overlap.zip refused && add zip-slip.zip refused
rm -f zeros.gz
# A rar whose compressed data were overwritten.
if [ -f test_read_format_rar5_compressed.rar ]; then
  cp test_read_format_rar5_compressed.rar damaged.rar
  printf '\0\0\0\0\0\0' | dd of=damaged.rar bs=1 seek=200 conv=notrunc status=none
  add damaged.rar refused
fi
rm -rf hostile
