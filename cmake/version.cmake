# Writes OUT, a header defining RSVP_VERSION: what `git describe` says of
# SOURCE_DIR, or FALLBACK (the project's version) where there is no git or no
# repository. OUT is rewritten only when the version changes, so that a build
# recompiles nothing for it otherwise.
set(described "")
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} describe --tags --always --dirty
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(described "")
  endif()
endif()
if(described STREQUAL "")
  set(described ${FALLBACK})
endif()
set(text "#define RSVP_VERSION \"${described}\"\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
