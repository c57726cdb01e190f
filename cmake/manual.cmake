# Runs GENERATOR (rsvp_manual) into DIR, then compresses each manual page
# with GZIP as Debian's policy asks (gzip -9n: no name, no time stamp, so a
# build writes the same bytes).
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${GENERATOR} ${DIR} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "rsvp_manual failed: ${failed}")
endif()
file(GLOB pages ${DIR}/*.1)
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()
execute_process(COMMAND ${GZIP} -9nc ${CHANGELOG} OUTPUT_FILE ${DIR}/changelog.gz
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${CHANGELOG} failed")
endif()
