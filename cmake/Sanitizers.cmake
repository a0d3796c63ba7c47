# SKIMWELL_SANITIZE=address|thread builds every target with AddressSanitizer
# (and UndefinedBehaviorSanitizer) or ThreadSanitizer. The two cannot share a
# build folder: scripts/test-sanitized keeps build-asan and build-tsan apart.
set(SKIMWELL_SANITIZE "" CACHE STRING "Sanitizer for every target: empty, address or thread")
set_property(CACHE SKIMWELL_SANITIZE PROPERTY STRINGS "" address thread)

if(SKIMWELL_SANITIZE STREQUAL "address")
  set(skimwell_sanitizer_flags -fsanitize=address,undefined)
elseif(SKIMWELL_SANITIZE STREQUAL "thread")
  set(skimwell_sanitizer_flags -fsanitize=thread)
elseif(NOT SKIMWELL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SKIMWELL_SANITIZE is '${SKIMWELL_SANITIZE}'; it takes address or thread.")
endif()

if(SKIMWELL_SANITIZE STREQUAL "thread")
  # Preloaded by scripts/test-sanitized; made before the flags below, so that
  # it runs in a child before the child executes anything.
  add_library(skimwell_tsan_clone MODULE ${CMAKE_SOURCE_DIR}/tests/sanitizers/CloneWithoutSharedMemory.c)
  target_link_libraries(skimwell_tsan_clone PRIVATE ${CMAKE_DL_LIBS})
endif()

if(skimwell_sanitizer_flags)
  # Frame pointers keep the reports' stacks whole in optimised code.
  add_compile_options(${skimwell_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${skimwell_sanitizer_flags})
endif()
