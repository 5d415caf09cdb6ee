# Compile flags of our own code. Never -ffast-math, never -march=native: wider vector units are
# reached by run-time dispatch in the few hot kernels.
set(VELMORA_WARNINGS -Wall -Wextra -Werror)
set(VELMORA_COMMON_FLAGS -ffp-contract=off)

set(VELMORA_SANITIZE_FLAGS "")
if(VELMORA_SANITIZE STREQUAL "address")
  set(VELMORA_SANITIZE_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  set(VELMORA_SANITIZE_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VELMORA_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VELMORA_SANITIZE must be empty, address or thread")
endif()

# Our code: warnings as errors, strict floating point, the tree's sanitizer.
function(velmora_target_flags target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS} ${VELMORA_COMMON_FLAGS} ${VELMORA_SANITIZE_FLAGS})
  target_link_options(${target} PRIVATE ${VELMORA_SANITIZE_FLAGS})
endfunction()

# Table generators run at build time: never instrumented, so every tree builds them the same way.
function(velmora_generator_flags target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS} ${VELMORA_COMMON_FLAGS} -O2)
endfunction()
