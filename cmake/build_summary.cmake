# What this build holds, said once at the end of the configure step: each
# optional part, built or left out, and for one left out the Debian package
# that brings what it needs.
#   trn_build_feature(WHAT BUILT DEBIAN_PACKAGE)
function(trn_build_feature what built debian_package)
  if(built)
    set(line "  built:    ${what}")
  else()
    set(line "  left out: ${what} (on Debian: apt-get install ${debian_package})")
  endif()
  set_property(GLOBAL APPEND PROPERTY TRN_BUILD_FEATURES "${line}")
endfunction()

function(trn_print_build_summary)
  get_property(lines GLOBAL PROPERTY TRN_BUILD_FEATURES)
  message(STATUS "What this build holds:")
  foreach(line IN LISTS lines)
    message(STATUS "${line}")
  endforeach()
endfunction()
