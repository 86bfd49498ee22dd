# Where the Windows build's DCMTK lives: built from Debian's own dcmtk source package of the
# version installed natively (libdcmtk-dev), so both builds use the same DCMTK, and cached
# outside the clone: ${XDG_CACHE_HOME:-~/.cache}/kelvo/dcmtk-mingw-<version> (/var/tmp/kelvo/...
# without a home).
# cmake/build-dcmtk-mingw.cmake builds it there; the Windows build finds it there.
# Sets KELVO_DCMTK_VERSION and KELVO_DCMTK_MINGW_PREFIX (an explicit prefix wins).
execute_process(COMMAND dpkg-query -W -f=\${Version} libdcmtk-dev
  OUTPUT_VARIABLE KELVO_DCMTK_VERSION RESULT_VARIABLE _kelvo_dpkg_result ERROR_QUIET)
if(NOT _kelvo_dpkg_result EQUAL 0 OR KELVO_DCMTK_VERSION STREQUAL "")
  set(KELVO_DCMTK_VERSION "")
endif()
if(NOT KELVO_DCMTK_MINGW_PREFIX AND KELVO_DCMTK_VERSION)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_kelvo_cache "$ENV{XDG_CACHE_HOME}")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(_kelvo_cache "$ENV{HOME}/.cache")
  else()
    set(_kelvo_cache "/var/tmp")
  endif()
  set(KELVO_DCMTK_MINGW_PREFIX "${_kelvo_cache}/kelvo/dcmtk-mingw-${KELVO_DCMTK_VERSION}")
endif()
