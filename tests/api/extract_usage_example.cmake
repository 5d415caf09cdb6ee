# Writes the code of the public header's USAGE example (the indented lines between " * USAGE" and
# " * GROUPS BELOW", without their comment prefix) to OUTPUT, so a test compiles the very text a
# host copies. Run as: cmake -DHEADER=... -DOUTPUT=... -P extract_usage_example.cmake
file(STRINGS "${HEADER}" lines)
set(inside FALSE)
set(code "")
foreach(line IN LISTS lines)
  if(line MATCHES "^ \\* USAGE")
    set(inside TRUE)
  elseif(line MATCHES "^ \\* GROUPS BELOW")
    break()
  elseif(inside AND line MATCHES "^ \\*     (.*)$")
    string(APPEND code "${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(code STREQUAL "")
  message(FATAL_ERROR "no USAGE example found in ${HEADER}")
endif()
file(WRITE "${OUTPUT}" "${code}")
