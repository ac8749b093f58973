cmake_minimum_required(VERSION 3.25)
# The examples that docs/libtrn.md and trn(3) show are the programs in
# examples/libtrn-consumer/, which the build compiles: each shown example
# that names its file must be that file, byte for byte.
#   cmake -DSOURCE_DIR=... -P docs_examples.cmake
# CMake splits lists at ";" (but inside "[...]"): the texts are compared with
# those three characters stood in for.
set(failures "")

function(read_plain path out)
  file(READ ${path} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(expect_shown document shown)
  string(REGEX MATCH "^/\\* (examples/libtrn-consumer/[a-z_]+\\.c)" named "${shown}")
  if(NOT named)
    return()
  endif()
  set(path ${CMAKE_MATCH_1})
  read_plain(${SOURCE_DIR}/${path} wanted)
  if(NOT shown STREQUAL wanted)
    set(failures "${failures}${document} shows ${path} otherwise than the file\n" PARENT_SCOPE)
  endif()
  set_property(GLOBAL APPEND PROPERTY shown_examples "${document}:${path}")
endfunction()

# Markdown: fenced blocks of C.
read_plain(${SOURCE_DIR}/docs/libtrn.md markdown)
string(REGEX MATCHALL "```c\n[^`]*```" blocks "${markdown}")
foreach(block IN LISTS blocks)
  string(REGEX REPLACE "^```c\n" "" block "${block}")
  string(REGEX REPLACE "```$" "" block "${block}")
  expect_shown(docs/libtrn.md "${block}")
endforeach()

# The man page: .nf ... .fi blocks, with roff's escapes undone.
read_plain(${SOURCE_DIR}/libtrn/trn.3 roff)
string(REGEX MATCHALL "\n\\.nf\n[^\n]*/\\* examples/[^\n]*\n(([^.\n][^\n]*)?\n|\\\\&\\.[^\n]*\n)*\\.fi" blocks "${roff}")
foreach(block IN LISTS blocks)
  string(REGEX REPLACE "^\n\\.nf\n" "" block "${block}")
  string(REGEX REPLACE "\\.fi$" "" block "${block}")
  string(REPLACE "\\&" "" block "${block}")
  string(REPLACE "\\e" "\\" block "${block}")
  expect_shown(libtrn/trn.3 "${block}")
endforeach()

get_property(shown GLOBAL PROPERTY shown_examples)
foreach(wanted docs/libtrn.md:examples/libtrn-consumer/trn_write.c docs/libtrn.md:examples/libtrn-consumer/trn_tree.c
        libtrn/trn.3:examples/libtrn-consumer/trn_write.c libtrn/trn.3:examples/libtrn-consumer/trn_tree.c)
  if(NOT wanted IN_LIST shown)
    set(failures "${failures}${wanted} is not shown\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "shown examples: ${shown}")
