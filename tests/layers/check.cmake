# Builds each probe of tests/layers/ and passes when every one fails for the
# include it must not find; then scans the sources for what the include roots
# cannot refuse: SDL's headers by their system path (<SDL2/SDL.h>) outside the
# backends, emscripten's outside the browser backend and src/web/, an include
# that climbs out of its root with "../", and a tool that includes another
# tool (the tools share one include root, src/). Run by ctest as the test
# "layers".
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

file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(findings "")
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\\.\\./")
      string(APPEND findings "${source}: ${line}: an include that climbs out of its layer\n")
    endif()
    if(line MATCHES "[<\"/]SDL" AND NOT source MATCHES "/src/pc/backends/")
      string(APPEND findings "${source}: ${line}: SDL outside src/pc/backends\n")
    endif()
    if(line MATCHES "[<\"]emscripten" AND NOT source MATCHES "/src/pc/backends/browser|/src/web/")
      string(APPEND findings "${source}: ${line}: the browser's APIs outside the browser backend\n")
    endif()
    if(source MATCHES "/src/tools/([^/]+)/" AND line MATCHES "[\"<]tools/([^/]+)/")
      set(included ${CMAKE_MATCH_1})
      string(REGEX MATCH "/src/tools/([^/]+)/" _ ${source})
      if(NOT CMAKE_MATCH_1 STREQUAL included)
        string(APPEND findings "${source}: ${line}: a tool that includes another tool\n")
      endif()
    endif()
  endforeach()
endforeach()
if(findings)
  message(FATAL_ERROR "${findings}")
endif()
message(STATUS "includes of src/: none climbs out of its layer, SDL only in the backends, emscripten only in the browser backend and src/web, no tool includes another")
