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
  "kvrn-mono.raw|kvrn.vlm|--mono"
  # The Amiga models (v3's one pass is 293 ticks, two 485; kvrn's one pass 101).
  "v3-a500.raw|v3.vlm|--sound|a500|--ticks|293"
  "v3-a1200-led-ntsc-f32.raw|v3.vlm|--sound|a1200|--led|--clock|ntsc|--separation|50|--rate|96000|--sample-format|f32|--ticks|293"
  "v3-a500-s24-11025-mono.raw|v3.vlm|--sound|a500|--rate|11025|--sample-format|s24|--mono|--ticks|485"
  "v3-a1200-44100.raw|v3.vlm|--sound|a1200|--rate|44100|--separation|0|--ticks|293"
  "kvrn-a500-led-f32-mono.raw|kvrn.vlm|--sound|a500|--led|--rate|22050|--sample-format|f32|--mono|--ticks|101")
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
