# Where scripts/libdeflate-windows and scripts/isal-windows (scripts/windows-library.bash) put
# the static library NAME of this Windows edition: the cache outside the work tree, at the
# version of the machine's own DEV_PACKAGE.
#   tarvik_windows_library_dir(NAME DEV_PACKAGE OUT)
function(tarvik_windows_library_dir name dev_package out)
  if(DEFINED ENV{TARVIK_DEPS_CACHE})
    set(cache $ENV{TARVIK_DEPS_CACHE})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(cache $ENV{XDG_CACHE_HOME}/tarvik/deps)
  else()
    set(cache $ENV{HOME}/.cache/tarvik/deps)
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} ${dev_package}
                  OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE failed)
  if(failed OR version STREQUAL "")
    set(version "(${dev_package} not installed)")
  endif()
  # A binary-only rebuild (+bN) has the source of the version before it.
  string(REGEX REPLACE "\\+b[0-9]+$" "" version "${version}")
  set(${out} ${cache}/${name}/${version}/${TARVIK_WINE_EDITION} PARENT_SCOPE)
endfunction()
