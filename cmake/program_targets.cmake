# add_program(NAME COMMON files... POSIX files... PORTABLE files... LIBRARIES libs...)
#
# The programs go to bin/ of the build folder, where a user finds them, and
# nothing else does.
# A program's code but main goes into NAME_code (which links the libraries
# named and the platform helpers), so that tests and fuzzers can drive whole
# runs in-process. File access is platform code: the POSIX files on POSIX
# systems, the portable standard-library files elsewhere. Where both exist
# and tests are built, NAME_code_portable and NAME_portable are built too, so
# the tests can hold the two paths to the same bytes; they link LIBRARY_portable
# in place of a LIBRARY that has one.
function(add_program name)
  cmake_parse_arguments(program "" "" "COMMON;POSIX;PORTABLE;LIBRARIES" ${ARGN})
  if(UNIX)
    set(io ${program_POSIX})
  else()
    set(io ${program_PORTABLE})
  endif()
  add_library(${name}_code STATIC ${program_COMMON} ${io})
  target_include_directories(${name}_code PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_code PUBLIC ${program_LIBRARIES} platform)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_code)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  # A library with a portable build of its own lends it to the portable code.
  set(portable_libraries "")
  set(has_portable ${program_PORTABLE})
  foreach(library ${program_LIBRARIES})
    if(TARGET ${library}_portable)
      list(APPEND portable_libraries ${library}_portable)
      set(has_portable ON)
    else()
      list(APPEND portable_libraries ${library})
    endif()
  endforeach()
  if(UNIX AND TRN_BUILD_TESTS AND has_portable)
    add_library(${name}_code_portable STATIC ${program_COMMON} ${program_PORTABLE})
    target_include_directories(${name}_code_portable PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_code_portable PUBLIC ${portable_libraries} platform)
    add_executable(${name}_portable main.cpp)
    target_link_libraries(${name}_portable PRIVATE ${name}_code_portable)
    # Test builds, not programs for users: kept out of bin/.
    set_target_properties(${name}_portable PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/portable)
  endif()
endfunction()
