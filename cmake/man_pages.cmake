# install_man_page(PAGE SECTION): a man page, as each system keeps them:
# compressed on POSIX systems (man reads .gz, and Debian wants it so), and
# on Windows, which has no man, rendered as plain text where groff is found
# on the build machine (else the page's source), in man/ beside the programs.
find_program(TRN_GROFF groff)

# install_compressed(FILE DESTINATION): FILE gzipped as Debian keeps
# documents (no name or time stored, so the bytes are the same each build),
# built with the rest and installed in DESTINATION.
function(install_compressed file destination)
  get_filename_component(name ${file} NAME)
  set(compressed ${CMAKE_BINARY_DIR}/compressed/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/compressed
    COMMAND gzip -9n -c ${file} > ${compressed}
    DEPENDS ${file} VERBATIM)
  add_custom_target(compressed_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${destination})
endfunction()

function(install_man_page page section)
  if(WIN32)
    if(NOT TRN_GROFF)
      install(FILES ${page} DESTINATION man)
      return()
    endif()
    get_filename_component(name ${page} NAME)
    set(rendered ${CMAKE_BINARY_DIR}/man/${name}.txt)
    add_custom_command(OUTPUT ${rendered}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${TRN_GROFF} -man -Tascii -P-bcou ${page} > ${rendered}
      DEPENDS ${page} VERBATIM)
    add_custom_target(man_${name} ALL DEPENDS ${rendered})
    install(FILES ${rendered} DESTINATION man)
    return()
  endif()
  install_compressed(${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
