# The web build's programs, on the layers above: the run as the native
# program runs it (src/app/ without the tools' table), entered by src/web/.
#   rsvp-headless.js  the headless backend and the virtual clock under Node,
#                     reading and writing the machine's files (NODERAWFS)
# Both are emitted as .js and .wasm: emcc's own HTML output needs a minifier
# Debian does not package, and the page is our own (src/web/index.html).
rsvp_layer(rsvp_app DIRS app EXCLUDE app/commands.cpp)
target_sources(rsvp_app PRIVATE ${CMAKE_SOURCE_DIR}/src/tools/command.cpp
  ${CMAKE_SOURCE_DIR}/src/web/run_command.cpp)
rsvp_expose(rsvp_app tools)
target_link_libraries(rsvp_app PUBLIC rsvp_session rsvp_backends PRIVATE CLI11::CLI11)

add_executable(rsvp-headless src/web/headless_main.cpp)
target_link_libraries(rsvp-headless PRIVATE rsvp_app)
target_link_options(rsvp-headless PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sTOTAL_STACK=1048576)
set_target_properties(rsvp-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
