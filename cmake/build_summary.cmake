# The optional libraries, and what this build holds, said once at the end
# of the configure step.
#
#   trn_optional_library(OPTION FOUND LIBRARY VERSION ENABLES DEBIAN_PACKAGE)
#
# OPTION (TRN_WITH_...) is on where FOUND, and follows what is found on each
# configure until the user sets it: switched off, the library is left out
# even where it is there; switched on where it is missing, the configure
# fails, naming the package that brings it. The summary has a line for each
# library, found or not, and what it enables.
function(trn_optional_library option found library version enables debian_package)
  if(found)
    set(found ON)
  else()
    set(found OFF)
  endif()
  # Set by this function, and not changed since: still the build's to choose.
  if(NOT DEFINED CACHE{${option}} OR
     (DEFINED CACHE{${option}_CHOSEN} AND "$CACHE{${option}}" STREQUAL "$CACHE{${option}_CHOSEN}"))
    set(${option} ${found} CACHE BOOL "Build with ${library}: ${enables}" FORCE)
    set(${option}_CHOSEN ${found} CACHE INTERNAL "")
  else()
    unset(${option}_CHOSEN CACHE)
  endif()
  if($CACHE{${option}} AND NOT found)
    message(FATAL_ERROR "${option} is on, but ${library} is not found (on Debian: apt-get install ${debian_package})")
  endif()
  if($CACHE{${option}})
    string(STRIP "${library} ${version}" named)
    set(line "  ${named}: found, builds ${enables}")
  elseif(found)
    set(line "  ${library}: found, but ${option} is off: leaves out ${enables}")
  else()
    set(line "  ${library}: not found, leaves out ${enables} (on Debian: apt-get install ${debian_package})")
  endif()
  set_property(GLOBAL APPEND PROPERTY TRN_BUILD_LIBRARIES "${line}")
endfunction()

# A library the build always needs, for the summary.
function(trn_required_library library version needed_for)
  string(STRIP "${library} ${version}" named)
  set_property(GLOBAL APPEND PROPERTY TRN_BUILD_LIBRARIES "  ${named}: found, needed for ${needed_for}")
endfunction()

function(trn_print_build_summary)
  get_property(lines GLOBAL PROPERTY TRN_BUILD_LIBRARIES)
  message(STATUS "What this build holds:")
  foreach(line IN LISTS lines)
    message(STATUS "${line}")
  endforeach()
endfunction()

# The version a library's header declares, for the summary: each regex's
# first group, joined by dots ("" where the header says none).
function(trn_header_version out header)
  set(parts "")
  if(EXISTS "${header}")
    foreach(pattern IN LISTS ARGN)
      file(STRINGS "${header}" found REGEX "${pattern}" LIMIT_COUNT 1)
      if(found MATCHES "${pattern}")
        list(APPEND parts "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  list(JOIN parts "." version)
  set(${out} "${version}" PARENT_SCOPE)
endfunction()
