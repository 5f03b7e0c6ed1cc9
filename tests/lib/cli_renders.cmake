# Writes tamzel-cli's raw renders of the fixture modules, which the library
# and stream-element tests must match byte for byte.
# cmake -DCLI=... -DFIXTURES=... -DOUT=... -P cli_renders.cmake
file(MAKE_DIRECTORY ${OUT})
set(renders
  "v3-stereo.raw|v3.vlm"
  "v3-mono.raw|v3.vlm|--mono"
  "v3-loops2.raw|v3.vlm|--loops|2"
  "v3-start1.raw|v3.vlm|--start|1"
  "v3-start3.raw|v3.vlm|--start|3"
  "v2-stereo.raw|v2.vlm"
  "kvrn-mono.raw|kvrn.vlm|--mono")
foreach(render ${renders})
  string(REPLACE "|" ";" args "${render}")
  list(POP_FRONT args output)
  list(POP_FRONT args input)
  execute_process(
    COMMAND ${CLI} render --quiet --force --format raw ${args} -o ${OUT}/${output} ${FIXTURES}/${input}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tamzel-cli render of ${input} (${args}) failed: ${status}")
  endif()
endforeach()
