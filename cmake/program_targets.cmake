# add_program(NAME COMMON files... POSIX files... PORTABLE files... LIBRARIES libs...)
#
# The programs go to bin/ of the build folder, where a user finds them.
# A program's code but main goes into NAME_core (which links the libraries
# named and the platform helpers), so that tests and fuzzers can drive whole
# runs in-process. File access is platform code: the POSIX files on POSIX
# systems, the portable standard-library files elsewhere. Where both exist
# and tests are built, NAME_core_portable and NAME_portable are built too, so
# the tests can hold the two paths to the same bytes.
function(add_program name)
  cmake_parse_arguments(program "" "" "COMMON;POSIX;PORTABLE;LIBRARIES" ${ARGN})
  if(UNIX)
    set(io ${program_POSIX})
  else()
    set(io ${program_PORTABLE})
  endif()
  add_library(${name}_core STATIC ${program_COMMON} ${io})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC ${program_LIBRARIES} platform)
  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_core)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

  if(UNIX AND TRUNKER_BUILD_TESTS AND program_PORTABLE)
    add_library(${name}_core_portable STATIC ${program_COMMON} ${program_PORTABLE})
    target_include_directories(${name}_core_portable PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name}_core_portable PUBLIC ${program_LIBRARIES} platform)
    add_executable(${name}_portable main.cpp)
    target_link_libraries(${name}_portable PRIVATE ${name}_core_portable)
    set_target_properties(${name}_portable PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
endfunction()
