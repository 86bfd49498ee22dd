# DCMTK, for the DICOM objects and the DICOM network: Debian's libdcmtk-dev natively; for the
# Windows build the static libraries built from Debian's own source package into the cache of
# cmake/DcmtkMingwPrefix.cmake (`make windows` builds them first: mk/dcmtk.mk). DCMTK_DIR names
# another installation. Gives kelvo_dcmtk: the modules the program uses.
if(TARGET kelvo_dcmtk)
  return()
endif()
if(WIN32 AND NOT DCMTK_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/DcmtkMingwPrefix.cmake)
  if(KELVO_DCMTK_MINGW_PREFIX)
    set(DCMTK_DIR ${KELVO_DCMTK_MINGW_PREFIX}/cmake) # DCMTK's place for it on Windows
  endif()
endif()
find_package(DCMTK CONFIG)
if(NOT DCMTK_FOUND)
  if(WIN32)
    message(FATAL_ERROR "DCMTK for mingw-w64 is not built (looked in '${DCMTK_DIR}'): run `make dcmtk-mingw` "
      "(`make windows` does it), or give -DDCMTK_DIR=<prefix>/cmake")
  else()
    message(FATAL_ERROR "DCMTK not found: install libdcmtk-dev (`make deps`)")
  endif()
endif()
add_library(kelvo_dcmtk INTERFACE)
# The static libraries name their own system libraries (ws2_32, netapi32, ...).
target_link_libraries(kelvo_dcmtk INTERFACE DCMTK::dcmnet DCMTK::dcmdata DCMTK::oflog DCMTK::ofstd)
message(STATUS "DCMTK ${DCMTK_VERSION}: ${DCMTK_DIR}")
