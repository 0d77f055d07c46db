# Shared by the scripts that build a static library for both Windows editions from Debian's own
# source package (scripts/libdeflate-windows, scripts/isal-windows, scripts/libarchive-windows):
# sourced, never run.
#
#   windows_library NAME DEV_PACKAGE SOURCE_PACKAGE BUILD_FUNCTION
#
# builds the library NAME, once per machine, into the cache
#
#   ${TARVIK_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik/deps}/NAME/VERSION/EDITION/{include,lib}
#
# outside the work tree, so a fresh clone on a machine that built it before builds nothing.
# VERSION is that of the machine's own DEV_PACKAGE (installed by scripts/setup; the native build
# uses it), and the source package fetched is SOURCE_PACKAGE of exactly that version (see
# fetch_debian_source for a mirror that lacks it). CMake's Windows presets look there
# (cmake/windows-library.cmake). BUILD_FUNCTION EDITION SOURCE OUT builds one edition from a
# copy of the unpacked source (its own to change) and puts the headers into OUT/include and the
# library into OUT/lib.
#
# The machine's apt setup is left alone: the deb-src entries (the main component of the release,
# its -updates and its -security, from the addresses and with the keyrings of the machine's own
# apt sources; no address is written in the repository) live in a sources folder of its own
# under the cache's apt/, the package lists in a lists folder there, and apt's caches beside
# them.

windows_deps_cache() { echo "${TARVIK_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarvik/deps}"; }

declare -A windows_prefix=([win32]=i686-w64-mingw32 [win64]=x86_64-w64-mingw32)

# debian_source_entries: "ADDRESS|KEYRING|SUITE" of every enabled "deb" entry with the main
# component of the release's own suites (deb822 files in sources.list.d, or the one-line format):
# the release itself, its -updates and its -security, where a fix of a library (and so the
# version of the machine's -dev package) may come from.
debian_source_entries() {
  local codename=$1 file
  {
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v RS= -v release="$codename" '
        {
          types = uris = suites = comps = signed = ""; enabled = "yes"
          n = split($0, lines, "\n")
          for (i = 1; i <= n; i++) {
            line = lines[i]
            if (line ~ /^#/) continue
            key = tolower(line); sub(/:.*/, "", key)
            value = line; sub(/^[^:]*:[ \t]*/, "", value)
            if (key == "types") types = value
            else if (key == "uris") uris = value
            else if (key == "suites") suites = value
            else if (key == "components") comps = value
            else if (key == "signed-by") signed = value
            else if (key == "enabled") enabled = tolower(value)
          }
          if (enabled == "no" || (" " types " ") !~ / deb / || (" " comps " ") !~ / main /) next
          split(uris, uri, /[ \t]+/)
          n = split(suites, suite, /[ \t]+/)
          for (i = 1; i <= n; i++)
            if (suite[i] == release || suite[i] == release "-updates" || suite[i] == release "-security")
              print uri[1] "|" signed "|" suite[i]
        }' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      awk -v release="$codename" '
        $1 != "deb" { next }
        {
          i = 2; signed = ""
          if ($2 ~ /^\[/) {
            for (; i <= NF; i++) {
              if ($i ~ /signed-by=/) { signed = $i; sub(/.*signed-by=/, "", signed); sub(/\]$/, "", signed) }
              if ($i ~ /\]$/) { i++; break }
            }
          }
          suite = $(i + 1)
          if (suite != release && suite != release "-updates" && suite != release "-security") next
          for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i "|" signed "|" suite; next }
        }' "$file"
    done
  } | awk -F'|' '!seen[$3]++'
}

# fetch_debian_source WHO SOURCE_PACKAGE VERSION DEST: the source package, checked and unpacked
# with Debian's patches applied, in DEST/source; DEST/version names the version fetched. That is
# VERSION whenever the archive serves it. A mirror may list a source it does not hold (seen with
# a security update): then the newest other Debian revision of the same upstream version that
# can be fetched is built instead, and said so, loudly; the cache still goes by VERSION (the
# machine's -dev package) and its .built file names the source really built.
fetch_debian_source() {
  local who=$1 package=$2 version=$3 dest=$4 codename entries uri key suite apt_dir dsc
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || {
    echo "$who: /etc/os-release names no release (VERSION_CODENAME)" >&2
    return 1
  }
  entries=$(debian_source_entries "$codename")
  [ -n "$entries" ] || {
    echo "$who: the machine's apt sources have no $codename main entry to fetch sources from" >&2
    return 1
  }
  apt_dir=$(windows_deps_cache)/apt
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  while IFS='|' read -r uri key suite; do
    echo "deb-src ${key:+[signed-by=$key] }$uri $suite main"
  done <<<"$entries" >"$apt_dir/sources/$codename-src.list"
  local options=(-q -o "Dir::Etc::sourceparts=$apt_dir/sources" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
  echo "$who: fetching Debian's source package $package $version"
  apt-get "${options[@]}" update >/dev/null
  mkdir -p "$dest"
  local fetched="" candidate
  for candidate in "$version" $(apt-cache "${options[@]}" showsrc "$package" 2>/dev/null |
    sed -n 's/^Version: //p' | awk -v want="$version" '
      { upstream = $0; sub(/-[^-]*$/, "", upstream) }
      BEGIN { wanted = want; sub(/-[^-]*$/, "", wanted) }
      upstream == wanted && $0 != want' | sort -u -r -V); do
    rm -f "$dest/${package}_"*
    if (cd "$dest" && apt-get "${options[@]}" source --download-only "$package=$candidate" \
      >"$dest/fetch.log" 2>&1); then
      fetched=$candidate
      break
    fi
    echo "$who: Debian's source package $package $candidate cannot be fetched:" >&2
    grep '^E:' "$dest/fetch.log" | head -n 1 >&2
  done
  [ -n "$fetched" ] || {
    echo "$who: no $package source package of upstream version ${version%-*} was fetched" >&2
    return 1
  }
  if [ "$fetched" != "$version" ]; then
    echo "$who: WARNING: building $package from Debian's source $fetched, not $version (the" \
      "machine's -dev package): the same upstream version without what $version changed" >&2
  fi
  echo "$fetched" >"$dest/version"
  dsc=$(find "$dest" -maxdepth 1 -name "${package}_*.dsc" | head -n 1)
  [ -n "$dsc" ] || {
    echo "$who: no $package source package was fetched" >&2
    return 1
  }
  # dpkg-source checks the files against the .dsc (whose checksums apt took from the signed
  # index) and applies Debian's patches. Its words about the .dsc's own signature are shown only
  # when it fails: the signer's key is not on the machine.
  (cd "$dest" && dpkg-source -x "$(basename "$dsc")" source >unpack.log 2>&1) || {
    cat "$dest/unpack.log" >&2
    return 1
  }
}

# windows_dev_versions DEV_PACKAGE...: reads the versions of these packages from dpkg's database
# in one look (a script of several libraries stays quick when all are built); windows_library_dir
# takes them from there.
declare -A windows_dev_version=()
windows_dev_versions() {
  local package version
  while read -r package version; do
    windows_dev_version[${package%:*}]=$version
  done < <(dpkg-query -W -f='${binary:Package} ${db:Status-Status} ${Version}\n' "$@" 2>/dev/null |
    awk '$2 == "installed" { print $1, $3 }')
}

# windows_library_dir NAME DEV_PACKAGE: the cache folder of NAME at the machine's version (its
# editions below it).
windows_library_dir() {
  local version=${windows_dev_version[$2]:-}
  [ -n "$version" ] || version=$(dpkg-query -W -f='${Version}' "$2" 2>/dev/null) || version=""
  [ -n "$version" ] || {
    echo "the package $2 is not installed (scripts/setup installs it)" >&2
    return 1
  }
  # A binary-only rebuild (+bN) has the source of the version before it.
  echo "$(windows_deps_cache)/$1/${version%+b[0-9]*}"
}

windows_library() {
  local name=$1 dev=$2 package=$3 build=$4 who dir edition missing=()
  who="scripts/$(basename "$0")"
  dir=$(windows_library_dir "$name" "$dev") || return 1
  for edition in win32 win64; do
    [ -f "$dir/$edition/.built" ] || missing+=("$edition")
  done
  [ ${#missing[@]} -gt 0 ] || return 0

  local work
  mkdir -p "$dir"
  work=$(mktemp -d "$dir/.work.XXXXXX")
  # shellcheck disable=SC2064 # the folder is known now
  trap "rm -rf '$work'" EXIT
  fetch_debian_source "$who" "$package" "$(basename "$dir")" "$work" || return 1
  for edition in "${missing[@]}"; do
    echo "$who: building the static library for $edition (${windows_prefix[$edition]}-gcc-posix)"
    rm -rf "$work/build" "$work/$edition"
    cp -a "$work/source" "$work/build"
    mkdir -p "$work/$edition/include" "$work/$edition/lib"
    (cd "$work/build" && "$build" "$edition" "$work/build" "$work/$edition") || return 1
    cp "$work/version" "$work/$edition/.built"
    # Moved into place whole: a run that stops half-way leaves no edition that looks built.
    rm -rf "${dir:?}/$edition"
    mv "$work/$edition" "$dir/$edition"
  done
  rm -rf "$work"
  trap - EXIT
  local built
  built=$(cat "$dir/win64/.built" 2>/dev/null) || built=""
  [ "$built" != "$(basename "$dir")" ] || built=""
  echo "$who: $name $(basename "$dir")${built:+ (from the Debian source $built)} for win32 and" \
    "win64 in $dir"
}
