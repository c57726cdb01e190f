# The web build's programs, on the app's layer: the run as the native
# program runs it, entered by src/web/, each with the web build's table of
# commands (the run alone: src/web/run_command.cpp).
#   rsvp-headless.js  the headless backend and the virtual clock under Node,
#                     reading and writing the machine's files (NODERAWFS)
# Both are emitted as .js and .wasm: emcc's own HTML output needs a minifier
# Debian does not package, and the page is our own (src/web/index.html).
add_executable(rsvp-headless src/web/headless_main.cpp src/web/run_command.cpp)
target_link_libraries(rsvp-headless PRIVATE rsvp_app)
target_link_options(rsvp-headless PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sTOTAL_STACK=1048576)
set_target_properties(rsvp-headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

#   rsvp-browser.js   the page's run (index.html and page.js beside it), on the
#                     browser backend; its fonts preloaded into its file system
#                     (the console font inflated at build time). A module: it
#                     defines createRsvpRun(module) and no global Module, and
#                     runs on the object page.js gives it.
set(RSVP_WEB_FONTS ${CMAKE_BINARY_DIR}/fonts)
add_custom_command(OUTPUT ${RSVP_WEB_FONTS}/Uni2-VGA16.psf
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RSVP_WEB_FONTS}
  COMMAND sh -c "gzip -dc /usr/share/consolefonts/Uni2-VGA16.psf.gz > ${RSVP_WEB_FONTS}/Uni2-VGA16.psf"
  DEPENDS /usr/share/consolefonts/Uni2-VGA16.psf.gz
  COMMENT "The console font for the page" VERBATIM)
add_custom_target(rsvp_web_fonts DEPENDS ${RSVP_WEB_FONTS}/Uni2-VGA16.psf)
add_executable(rsvp-browser src/web/browser_main.cpp src/web/run_command.cpp)
add_dependencies(rsvp-browser rsvp_web_fonts)
target_link_libraries(rsvp-browser PRIVATE rsvp_app)
target_link_options(rsvp-browser PRIVATE -sENVIRONMENT=web -sMODULARIZE=1
  -sEXPORT_NAME=createRsvpRun -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sTOTAL_STACK=1048576
  "-sEXPORTED_RUNTIME_METHODS=['FS','ENV']"
  "SHELL:--preload-file ${RSVP_WEB_FONTS}/Uni2-VGA16.psf@/usr/share/consolefonts/Uni2-VGA16.psf.gz"
  "SHELL:--preload-file /usr/share/hershey-fonts/rowmant.jhf@/usr/share/hershey-fonts/rowmant.jhf")
set_target_properties(rsvp-browser PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The page, its style, the collection server's sender and the example list
# beside the program.
foreach(file src/web/index.html src/web/page.css src/web/page.js src/web/collect.js examples/trials.txt)
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${CMAKE_BINARY_DIR}/${name} COPYONLY)
endforeach()
