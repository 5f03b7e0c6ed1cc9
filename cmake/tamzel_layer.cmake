# tamzel_layer(TARGET FOLDER source... [BELOW target...])
# One layer of the core as a static library linked to the layers below it.
# Its include root holds a link to its own folder and nothing else, so its
# sources see their own headers and, through BELOW, those of lower layers:
# an include of a higher layer's header is not found and does not build.
function(tamzel_layer target folder)
  cmake_parse_arguments(L "" "" "BELOW" ${ARGN})
  add_library(${target} STATIC ${L_UNPARSED_ARGUMENTS})
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  target_link_libraries(${target} PUBLIC ${L_BELOW})
  # Every narrowing in the core is written out where it happens (the format's
  # wraps among them), so an implicit one is an error in every build.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wconversion -Wsign-conversion -Werror)
  # The core goes into shared objects too: the C library and the GStreamer plug-in.
  set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
endfunction()
