# install_man_page(PAGE SECTION): a man page, as each system keeps them:
# compressed on POSIX systems (man reads .gz, and Debian wants it so), and
# on Windows, which has no man, rendered as plain text where groff is found
# on the build machine (else the page's source), in man/ beside the programs.
find_program(TRN_GROFF groff)

function(install_man_page page section)
  get_filename_component(name ${page} NAME)
  set(out_dir ${CMAKE_BINARY_DIR}/man)
  if(WIN32)
    if(NOT TRN_GROFF)
      install(FILES ${page} DESTINATION man)
      return()
    endif()
    set(rendered ${out_dir}/${name}.txt)
    add_custom_command(OUTPUT ${rendered}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
      COMMAND ${TRN_GROFF} -man -Tascii -P-bcou ${page} > ${rendered}
      DEPENDS ${page} VERBATIM)
    add_custom_target(man_${name} ALL DEPENDS ${rendered})
    install(FILES ${rendered} DESTINATION man)
    return()
  endif()
  set(compressed ${out_dir}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND gzip -9n -c ${page} > ${compressed}
    DEPENDS ${page} VERBATIM)
  add_custom_target(man_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
