# Builds each probe of tests/layers/ and passes when every one fails for the
# include it must not find. Run by ctest as the test "layers".
foreach(probe ${PROBES})
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target layer_probe_${probe}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(status EQUAL 0)
    message(FATAL_ERROR "layer probe ${probe} built: a layer sees what it must not")
  endif()
  if(NOT out MATCHES "No such file or directory")
    message(FATAL_ERROR "layer probe ${probe} failed for another reason:\n${out}")
  endif()
  message(STATUS "${probe}: refused")
endforeach()
