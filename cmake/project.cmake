# Helpers shared by every folder's CMakeLists.

set(MORVANTIS_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)
set(GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian package googletest)")

# GoogleTest built with this toolchain, from the distribution's source package.
macro(morvantis_add_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endmacro()

# A static library of one subsystem folder: every .cpp/.c directly in the listed folders.
function(morvantis_library name)
  set(srcs)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  else()
    # A folder whose first sources have not landed yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()

# Link the XP import shims into an executable as objects, so they win over the import libraries.
function(morvantis_xp_compat target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:xpcompat>)
  set_property(GLOBAL APPEND PROPERTY MORVANTIS_EXES $<TARGET_FILE:${target}>)
endfunction()

# A shipped Windows program (GUI subsystem, large address aware).
function(morvantis_program name)
  add_executable(${name} WIN32 ${ARGN})
  target_link_options(${name} PRIVATE -Wl,--large-address-aware -municode)
  morvantis_xp_compat(${name})
endfunction()

# One test executable = one ctest entry, run under Wine.
#   morvantis_test(NAME SOURCES a.cpp b.cpp LIBS foundation [TIMEOUT s] [WINDOWED])
function(morvantis_test name)
  cmake_parse_arguments(T "WINDOWED" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  morvantis_xp_compat(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "MORVANTIS_SOURCE_DIR=${CMAKE_SOURCE_DIR};MORVANTIS_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Last in the top-level list: checks the import tables of every executable registered above.
function(morvantis_add_import_check)
  find_program(MINGW_OBJDUMP ${MINGW_PREFIX}-objdump REQUIRED)
  get_property(all_exes GLOBAL PROPERTY MORVANTIS_EXES)
  add_test(NAME import_check
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/importcheck/run.sh
            ${CMAKE_SOURCE_DIR}/scripts/check-imports.py ${MINGW_OBJDUMP}
            $<TARGET_FILE:importcheck_direct> $<TARGET_FILE:importcheck_shimmed> ${all_exes})
endfunction()

# Test executables of a folder: the .cpp files directly in DIR make PREFIX_tests, and each
# subfolder SUB of DIR makes PREFIX_SUB_tests. Adding a file or a subfolder needs no edit here.
#   morvantis_test_dir(PREFIX DIR LIBS lib... [WINDOWED] [TIMEOUT s])
function(morvantis_test_dir prefix dir)
  cmake_parse_arguments(T "WINDOWED" "TIMEOUT" "LIBS" ${ARGN})
  set(extra)
  if(T_TIMEOUT)
    list(APPEND extra TIMEOUT ${T_TIMEOUT})
  endif()
  file(GLOB top CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(top)
    morvantis_test(${prefix}_tests SOURCES ${top} LIBS ${T_LIBS} ${extra})
  endif()
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true ${dir}/*)
  foreach(entry IN LISTS entries)
    if(IS_DIRECTORY ${entry})
      get_filename_component(sub ${entry} NAME)
      file(GLOB subsrc CONFIGURE_DEPENDS ${entry}/*.cpp)
      if(subsrc)
        morvantis_test(${prefix}_${sub}_tests SOURCES ${subsrc} LIBS ${T_LIBS} ${extra})
      endif()
    endif()
  endforeach()
endfunction()
