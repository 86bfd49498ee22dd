# Builds DCMTK for the Windows cross-build from Debian's own source package (apt-get source
# dcmtk=<the installed libdcmtk-dev's version>, Debian's patches applied) and installs it into
# the cache of cmake/DcmtkMingwPrefix.cmake: static libraries of the modules the program needs,
# no tools, no tests, no third-party libraries. A prefix whose recipe (DCMTK's version, the
# compiler's version, the options below) is unchanged is taken as it is; runs that start
# together wait for each other.
#
# Usage: cmake [-DJOBS=2] [-DKELVO_DCMTK_MINGW_PREFIX=DIR] -P cmake/build-dcmtk-mingw.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DcmtkMingwPrefix.cmake)
if(NOT KELVO_DCMTK_VERSION)
  message(FATAL_ERROR "libdcmtk-dev is not installed: run `make deps` first")
endif()
if(NOT JOBS)
  set(JOBS 2)
endif()
set(toolchain ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
set(prefix ${KELVO_DCMTK_MINGW_PREFIX})

# dcmnet includes dcmtls's headers (built without OpenSSL, dcmtls is an empty shell). Debian's
# own choices where they shape the API (the STL classes behind OFString, OFVector..., C++17), so
# that code written against the native libdcmtk-dev builds here as it is; -O2 as Debian builds;
# the dictionary built in, so that no dicom.dic has to travel with the program. The configure
# checks run small programs under wine (a prefix of their own in the work folder); they link
# statically as the program does, so no MinGW runtime DLL is looked for.
set(options
  -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
  -DCMAKE_CXX_STANDARD=17
  -DCMAKE_INSTALL_DATADIC=share/dcmtk
  "-DDCMTK_MODULES=ofstd\\;oflog\\;dcmdata\\;dcmtls\\;dcmnet"
  -DBUILD_SHARED_LIBS=OFF -DBUILD_APPS=OFF
  -DDCMTK_ENABLE_STL=ON
  -DDCMTK_DEFAULT_DICT=builtin
  -DDCMTK_WITH_TIFF=OFF -DDCMTK_WITH_PNG=OFF -DDCMTK_WITH_XML=OFF -DDCMTK_WITH_ZLIB=OFF
  -DDCMTK_WITH_OPENSSL=OFF -DDCMTK_WITH_SNDFILE=OFF -DDCMTK_WITH_ICONV=OFF -DDCMTK_WITH_ICU=OFF
  -DDCMTK_WITH_WRAP=OFF -DDCMTK_WITH_OPENJPEG=OFF -DDCMTK_WITH_DOXYGEN=OFF
  -DDCMTK_ENABLE_MANPAGES=OFF
  "-DCMAKE_EXE_LINKER_FLAGS=-static -static-libgcc -static-libstdc++")

execute_process(COMMAND x86_64-w64-mingw32-g++-posix -dumpfullversion
  OUTPUT_VARIABLE compiler_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ";" " " option_text "${options}")
set(recipe "dcmtk ${KELVO_DCMTK_VERSION}\nmingw-w64 g++ ${compiler_version}\noptions ${option_text}\n")
set(stamp ${prefix}/kelvo-dcmtk-recipe.txt)

function(is_cached out)
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${stamp})
    file(READ ${stamp} have)
    if(have STREQUAL recipe)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

is_cached(cached)
if(cached)
  message(STATUS "DCMTK ${KELVO_DCMTK_VERSION} for mingw-w64: ${prefix} (cached)")
  return()
endif()

get_filename_component(cache_dir ${prefix} DIRECTORY)
file(MAKE_DIRECTORY ${cache_dir})
file(LOCK ${prefix}.lock GUARD PROCESS TIMEOUT 3600)
is_cached(cached)
if(cached)
  message(STATUS "DCMTK ${KELVO_DCMTK_VERSION} for mingw-w64: ${prefix} (built meanwhile)")
  return()
endif()

string(TIMESTAMP started "%s")
set(work ${prefix}.work)
file(REMOVE_RECURSE ${work} ${prefix}.new)
file(MAKE_DIRECTORY ${work})
message(STATUS "DCMTK ${KELVO_DCMTK_VERSION} for mingw-w64: building into ${prefix} (log: ${work}/*.log)")

# Debian's source package, as Debian builds it (patches applied by dpkg-source).
execute_process(COMMAND apt-get source -q dcmtk=${KELVO_DCMTK_VERSION}
  WORKING_DIRECTORY ${work} OUTPUT_FILE ${work}/source.log ERROR_FILE ${work}/source.log
  RESULT_VARIABLE result)
file(GLOB source_dir LIST_DIRECTORIES true ${work}/dcmtk-*)
list(FILTER source_dir INCLUDE REGEX "/dcmtk-[0-9][^/]*$")
if(NOT result EQUAL 0 OR NOT IS_DIRECTORY "${source_dir}")
  file(READ ${work}/source.log log)
  message(FATAL_ERROR "apt-get source dcmtk=${KELVO_DCMTK_VERSION} failed (does apt have deb-src "
    "entries? `make deps` adds them):\n${log}")
endif()

function(run step)
  execute_process(COMMAND nice -n 10 ${ARGN} OUTPUT_FILE ${work}/${step}.log ERROR_FILE ${work}/${step}.log
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "DCMTK for mingw-w64: ${step} failed; see ${work}/${step}.log")
  endif()
endfunction()

run(configure ${CMAKE_COMMAND} -S ${source_dir} -B ${work}/build -DCMAKE_TOOLCHAIN_FILE=${toolchain}
  -DCMAKE_INSTALL_PREFIX=${prefix}.new ${options}
  "-DWINE_CPP_RUNTIME=C:\\windows\\system32"
  -DDCMTK_WINEPREFIX=${work}/wineprefix -DKELVO_WINEPREFIX=${work}/wineprefix)
run(build ${CMAKE_COMMAND} --build ${work}/build -j${JOBS})
run(install ${CMAKE_COMMAND} --install ${work}/build)

file(WRITE ${prefix}.new/kelvo-dcmtk-recipe.txt "${recipe}")
file(REMOVE_RECURSE ${prefix})
file(RENAME ${prefix}.new ${prefix})
file(REMOVE_RECURSE ${work})
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "DCMTK ${KELVO_DCMTK_VERSION} for mingw-w64: built in ${seconds} s into ${prefix}")
