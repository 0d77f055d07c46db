#!/usr/bin/env bash
# The Windows installer, built from installer/tarvik.nsi with this build's programs and run
# silently under Wine: the files in Program Files\Tarvik, the fourteen registry rows for that
# folder, the console program starts; then the uninstaller, silently: the files and rows gone,
# a user's archive in the same folder kept. Another archiver's .zip, .7z and .rar are there
# before, and that plain install and its uninstaller leave them alone. Then the opt-in
# association (/ASSOCIATE), twice over (a reinstall): the three extensions name Tarvik.Foreign
# with its open command, and the uninstaller puts back exactly what was there (a ProgID, a key
# without a default value, no key); once more from other states, with the user or another
# program changing the extensions after the install: what they changed stays.
#
#   tests/installer/installer_test.sh BUILD_DIR
#
# BUILD_DIR is a win64 build folder (the installer is made as a 64-bit program, as this machine
# may run no 32-bit ones; the 32-bit installer we ship runs the same script). Tarvik.exe is the
# windowed program when the build has it, else the console program stands in for it. Runs in
# the prefix that cmake/wine-run picks ($TARVIK_WINEPREFIX under ctest). Exit 77: no makensis.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
run=$repo/cmake/wine-run
export TARVIK_WINEARCH=win64
command -v makensis >/dev/null || {
  echo "makensis is not installed (scripts/setup installs nsis)"
  exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage"
console=$build/tarvikc.exe
[ -f "$console" ] || console=$build/tarvik.exe
windowed=$build/Tarvik.exe
[ -f "$windowed" ] || windowed=$console
cp "$windowed" "$stage/Tarvik.exe"
cp "$console" "$stage/tarvikc.exe"
cp "$build/Tarvik.sfx" "$build/KZVContextMenu.dll" "$stage/"

makensis -V2 -INPUTCHARSET UTF8 -DTARGET=amd64-unicode -DVERSION=0.0 "-DWIN32_DIR=$stage" \
  "-DWIN64_DIR=$stage" "-DOUT_DIR=$work" "-DREADME=$repo/installer/readme.txt" \
  "$repo/installer/tarvik.nsi" >/dev/null
setup=$work/Tarvik-0.0-setup.exe

prefix=$("$run" --prefix)
folder="$prefix/drive_c/Program Files/Tarvik"
installed=(Tarvik.exe Tarvik.sfx KZVContextMenu.dll tarvikc.exe Readme.txt Uninstall.exe)
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# query KEY [VALUE]: the data of a string value ("" for the default one) as reg prints it.
query() {
  local out
  if [ -n "${2:-}" ]; then
    out=$("$run" reg query "$1" /v "$2" 2>/dev/null) || return 1
  else
    out=$("$run" reg query "$1" /ve 2>/dev/null) || return 1
  fi
  LC_ALL=C sed -n 's/\r$//; s/^ \{4\}.* \{4\}REG_SZ \{4\}//p' <<<"$out" | head -n 1
}

# default_of KEY: the key's default value as a .reg file writes it ("SomeOther.zip", "" for an
# empty one), or <no default>, or <no key>. reg export tells a missing default value from an
# empty one and keeps Cyrillic as it is, which reg query's output does not.
default_of() {
  local file=$work/export.reg
  rm -f "$file"
  "$run" reg export "$1" "Z:${file//\//\\}" /y >/dev/null 2>&1 || {
    echo "<no key>"
    return
  }
  # The key's own section only: its subkeys follow as sections of their own.
  iconv -f UTF-16 -t UTF-8 "$file" | tr -d '\r' |
    awk '/^\[/ { n++ } n == 1 && sub(/^@=/, "") { print; found = 1; exit }
         END { if (!found) print "<no default>" }'
}

# expect_default WHEN KEY EXPECTED (as default_of prints it).
expect_default() {
  local got
  got=$(default_of "$2")
  [ "$got" = "$3" ] || fail "$2 after $1: expected $3, got $got"
}

# check_rows WHEN KEY|VALUE|DATA...: prints each string value and checks its data.
check_rows() {
  local when=$1 row key value data got
  shift
  for row in "$@"; do
    IFS='|' read -r key value data <<<"$row"
    got=$(query "$key" "$value") || got="<missing>"
    echo "  $key [${value}] = \"$got\""
    [ "$got" = "$data" ] || fail "$key [$value] after $when: expected \"$data\", got \"$got\""
  done
}

# Runs the uninstaller, which runs on from a copy of itself: waits until it has removed itself.
uninstall() {
  "$run" "$folder/Uninstall.exe" /S || fail "the uninstaller ended with status $?"
  for _ in $(seq 1 300); do
    [ -e "$folder/Uninstall.exe" ] || break
    sleep 0.2
  done
}

clear_extensions() {
  local ext
  for ext in .zip .7z .rar; do
    "$run" reg delete "HKCR\\$ext" /f >/dev/null 2>&1 || true
  done
}

# The archive extensions as another archiver left them: a ProgID for .zip, a .7z key with no
# default value (its OpenWithProgids only), no .rar key.
others_state() {
  clear_extensions
  "$run" reg add 'HKCR\.zip' /ve /d SomeOther.zip /f >/dev/null
  "$run" reg add 'HKCR\.7z\OpenWithProgids' /v SomeOther.7z /d "" /f >/dev/null
}
expect_others_state() {
  expect_default "$1" 'HKCR\.zip' '"SomeOther.zip"'
  expect_default "$1" 'HKCR\.7z' '<no default>'
  expect_default "$1" 'HKCR\.rar' '<no key>'
  query 'HKCR\.7z\OpenWithProgids' SomeOther.7z >/dev/null ||
    fail "HKCR\\.7z\\OpenWithProgids [SomeOther.7z] after $1: expected \"\", got <missing>"
  expect_default "$1" 'HKCR\Tarvik.Foreign' '<no key>'
}

id='{4B7D21C6-93E0-4F5A-A1D8-3C6E90B2F417}'
p='C:\Program Files\Tarvik'
# What the extensions named before the association, kept beside the uninstaller's entry.
saved='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik\Associations'
# key|value|data, the rows after the installation (row 2's data is Cyrillic, checked apart).
rows=(
  "HKCR\\.kzv||Tarvik"
  "HKCR\\Tarvik\\DefaultIcon||$p\\Tarvik.exe,0"
  "HKCR\\Tarvik\\Shell\\open\\command||\"$p\\Tarvik.exe\"  \"%1\""
  "HKCR\\Tarvik\\Shell\\edit\\command||\"$p\\Tarvik.exe\"  \"%1\""
  "HKLM\\software\\KZV|Application|$p\\Tarvik.exe"
  "HKCR\\CLSID\\$id\\InprocServer32||$p\\KZVContextMenu.dll"
  "HKCR\\CLSID\\$id\\InprocServer32|ThreadingModel|Apartment"
  "HKLM\\SOFTWARE\\Classes\\CLSID\\$id\\InprocServer32||$p\\KZVContextMenu.dll"
  "HKLM\\SOFTWARE\\Classes\\CLSID\\$id\\InprocServer32|ThreadingModel|Apartment"
  "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved|$id|TARVIK Context Menu Shell Extension"
  "HKCR\\*\\shellex\\ContextMenuHandlers\\Tarvik||$id"
  "HKCR\\Folder\\shellex\\ContextMenuHandlers\\Tarvik||$id"
  "HKCR\\Directory\\shellex\\ContextMenuHandlers\\Tarvik||$id"
)

rm -rf "$folder"
others_state
"$run" "$setup" /S || fail "the installer ended with status $?"
for file in "${installed[@]}"; do
  [ -f "$folder/$file" ] || fail "$file is not installed"
done
cmp -s "$stage/Tarvik.exe" "$folder/Tarvik.exe" || fail "Tarvik.exe differs from the build's"
echo "Registry after the installation:"
check_rows "the installation" "${rows[@]}"
type=$(query 'HKCR\Tarvik' | iconv -f CP866 -t UTF-8) || type="<missing>"
echo "  HKCR\\Tarvik [] = \"$type\""
[ "$type" = "Архив Tarvik" ] || fail "HKCR\\Tarvik is \"$type\", not \"Архив Tarvik\""
query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik' UninstallString \
  >/dev/null || fail "no entry among the installed programs"
"$run" "$folder/tarvikc.exe" --help >/dev/null || fail "the installed console program does not start"
# Without /ASSOCIATE the other archiver keeps its extensions, and nothing is recorded.
expect_others_state "the installation without /ASSOCIATE"
expect_default "the installation without /ASSOCIATE" "$saved" '<no key>'

# A user's archive in the program's folder, then the uninstaller.
printf 'user data' >"$folder/мой архив.kzv"
uninstall
for file in "${installed[@]}"; do
  [ ! -e "$folder/$file" ] || fail "$file is still there after the uninstallation"
done
[ "$(cat "$folder/мой архив.kzv" 2>/dev/null)" = "user data" ] || fail "the user's archive is gone"
for row in "${rows[@]}" 'HKCR\Tarvik||'; do
  IFS='|' read -r key value data <<<"$row"
  if got=$(query "$key" "$value"); then fail "$key [$value] is still there: \"$got\""; fi
done
for key in 'HKCR\.kzv' 'HKCR\Tarvik' 'HKLM\software\KZV' "HKCR\\CLSID\\$id" \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvik'; do
  if "$run" reg query "$key" >/dev/null 2>&1; then fail "the key $key is still there"; fi
done
expect_others_state "the uninstallation without /ASSOCIATE"
rm -rf "$folder"

# The association, installed twice: the second run must not record Tarvik.Foreign as what the
# extensions named before.
foreign=(
  "HKCR\\Tarvik.Foreign\\DefaultIcon||$p\\Tarvik.exe,0"
  "HKCR\\Tarvik.Foreign\\Shell\\open\\command||\"$p\\Tarvik.exe\"  \"%1\""
)
records=(
  "$saved|.zip|progid:SomeOther.zip"
  "$saved|.7z|novalue"
  "$saved|.rar|nokey"
)
others_state
for run_number in 1 2; do
  when="installation $run_number with /ASSOCIATE"
  "$run" "$setup" /S /ASSOCIATE || fail "the $when ended with status $?"
  echo "Registry after the $when:"
  for ext in .zip .7z .rar; do
    expect_default "the $when" "HKCR\\$ext" '"Tarvik.Foreign"'
  done
  expect_default "the $when" 'HKCR\Tarvik.Foreign' '"Архив"'
  check_rows "the $when" "${foreign[@]}" "${records[@]}"
done
uninstall
expect_others_state "the uninstallation after /ASSOCIATE"
expect_default "the uninstallation after /ASSOCIATE" 'HKLM\software\KZV' '<no key>'
expect_default "the uninstallation after /ASSOCIATE" "$saved" '<no key>'
rm -rf "$folder"

# Other states before (no .zip key, a ProgID for .7z, an empty default value for .rar); after the
# install another program gives .zip a value of its own and the user points .7z elsewhere. The
# uninstaller takes back its default value from .zip and keeps the key with the other value,
# leaves .7z to the user's choice, gives .rar its empty value back.
clear_extensions
"$run" reg add 'HKCR\.7z' /ve /d 7-Zip.7z /f >/dev/null
"$run" reg add 'HKCR\.rar' /ve /d "" /f >/dev/null
"$run" "$setup" /S /ASSOCIATE || fail "the installation with /ASSOCIATE ended with status $?"
for ext in .zip .7z .rar; do
  expect_default "the installation with /ASSOCIATE" "HKCR\\$ext" '"Tarvik.Foreign"'
done
"$run" reg add 'HKCR\.zip' /v 'Content Type' /d application/zip /f >/dev/null
"$run" reg add 'HKCR\.7z' /ve /d Later.7z /f >/dev/null
uninstall
when="the uninstallation after changes"
expect_default "$when" 'HKCR\.zip' '<no default>'
check_rows "$when" 'HKCR\.zip|Content Type|application/zip'
expect_default "$when" 'HKCR\.7z' '"Later.7z"'
expect_default "$when" 'HKCR\.rar' '""'
expect_default "$when" 'HKCR\Tarvik.Foreign' '<no key>'
rm -rf "$folder"

# "Очистка регистрации" removes software\KZV, not the records: the uninstaller after it still
# gives the extensions back. With the records gone as well (the entry removed by hand), an
# install finds the extensions naming Tarvik.Foreign and must not record that as their owner.
others_state
"$run" "$setup" /S /ASSOCIATE || fail "the installation with /ASSOCIATE ended with status $?"
"$run" reg delete 'HKLM\software\KZV' /f >/dev/null
uninstall
expect_others_state "the uninstallation after \"Очистка регистрации\""
rm -rf "$folder"
"$run" "$setup" /S /ASSOCIATE || fail "the installation with /ASSOCIATE ended with status $?"
"$run" reg delete "$saved" /f >/dev/null
"$run" "$setup" /S /ASSOCIATE || fail "the installation with /ASSOCIATE ended with status $?"
for ext in .zip .7z .rar; do
  if got=$(query "$saved" "$ext"); then
    fail "$saved [$ext] after its records were removed: expected <missing>, got \"$got\""
  fi
done
uninstall
rm -rf "$folder"
clear_extensions

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "installer: installed, registered, started, uninstalled; the user's archive kept;" \
  ".zip, .7z and .rar taken only with /ASSOCIATE and given back as they were"
