# skimwell_layer(<target> <folder> LINKS <targets...>)
# Builds one layer's static library from every source file in its folder
# (sub-folders included). A folder without sources is a configuration error.
function(skimwell_layer target folder)
  cmake_parse_arguments(LAYER "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${folder}/*.cpp ${folder}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    message(FATAL_ERROR "The layer ${target} has no sources in ${folder}.")
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${folder}/*.h)
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
endfunction()
