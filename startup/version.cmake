# Writes OUT with the program's version: the project's VERSION, and when SRC is a git
# clone what `git describe` says of it. Rewritten only when it changes, so a build
# that changes nothing recompiles nothing.
set(text "${VERSION}")
find_program(GIT git)
if(GIT AND EXISTS "${SRC}/.git")
  execute_process(COMMAND ${GIT} -C ${SRC} describe --tags --always --dirty
                  OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND described)
    set(text "${VERSION} (git ${described})")
  endif()
endif()
file(WRITE "${OUT}.new" "#define QM_VERSION \"${text}\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
