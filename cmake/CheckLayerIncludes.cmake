# cmake -DSOURCE_DIR=<folder holding the layers> -DWIDGETS_HEADERS_DIR=<QtWidgets include folder>
#       -P CheckLayerIncludes.cmake
# Fails, naming each offending line, when a layer includes a header of a layer
# after it in this order: platform, library, engines, services, views, app.
# Each engine (engines/<name>) includes only its own folder, the engines' core
# (engines/core) and nothing of Qt; the core includes only itself and nothing
# of Qt; library and services include nothing of Qt Widgets. Inside services,
# the pipeline sits above every other service: only services/pipeline includes it.
# Inside the platform and the library, the rooms (sub-folders) are ordered the
# same way: a room includes only itself and the rooms before it, and the files
# directly in the layer's folder (the library's face) sit above every room;
# the generated BuildSettings.h is below them all.
cmake_minimum_required(VERSION 3.25)

set(layers platform library engines services views app)
set(no_widgets library services)
set(platform_rooms tasks files media desktop net)
set(library_rooms text settings items folder runs)

# The rank of the room that `path` (layer/room/File.h) lies in, in `rooms`;
# one past the last room for a file directly in the layer's folder, and -1 for
# a room that is not in the list.
function(room_rank path rooms out_rank out_room)
  list(LENGTH rooms top)
  set(room "")
  set(rank ${top})
  if(path MATCHES "^[^/]+/([^/]+)/")
    set(room "${CMAKE_MATCH_1}")
    list(FIND rooms "${room}" rank)
  endif()
  set(${out_rank} ${rank} PARENT_SCOPE)
  set(${out_room} "${room}" PARENT_SCOPE)
endfunction()

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "No layers at '${SOURCE_DIR}'.")
endif()
foreach(layer ${layers})
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${layer}")
    message(FATAL_ERROR "The layer '${layer}' is missing from '${SOURCE_DIR}'.")
  endif()
endforeach()

set(widgets_headers "")
if(WIDGETS_HEADERS_DIR)
  file(GLOB widgets_headers RELATIVE "${WIDGETS_HEADERS_DIR}" "${WIDGETS_HEADERS_DIR}/Q*")
endif()

set(faults "")
foreach(layer ${layers})
  list(FIND layers ${layer} rank)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(file ${files})
    file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
    if(layer STREQUAL "engines")
      string(REGEX MATCH "^engines/[^/]+/" own_engine "${name}")
    endif()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" _ "${line}")
      set(header "${CMAKE_MATCH_1}")
      set(fault "")
      string(REGEX MATCH "^[^/]+" first "${header}")
      if(header STREQUAL "BuildSettings.h")
        set(first platform) # generated into the platform layer's build folder
      endif()
      list(FIND layers "${first}" included_rank)
      if(layer STREQUAL "engines")
        set(allowed "^${own_engine}")
        set(rule "an engine includes only its own folder, the core and nothing of Qt")
        if(own_engine STREQUAL "engines/core/")
          set(rule "the core includes only its own folder and nothing of Qt")
        else()
          string(APPEND allowed "|^engines/core/")
        endif()
        if(line MATCHES "<Q" OR (included_rank GREATER_EQUAL 0 AND NOT header MATCHES "${allowed}"))
          set(fault "${rule}")
        endif()
      elseif(included_rank GREATER rank)
        set(fault "${layer} may not include ${first}")
      elseif(layer STREQUAL "services" AND header MATCHES "^services/pipeline/"
             AND NOT name MATCHES "^services/pipeline/")
        set(fault "a service may not include the pipeline")
      elseif(DEFINED ${layer}_rooms AND first STREQUAL layer AND NOT header STREQUAL "BuildSettings.h")
        room_rank("${name}" "${${layer}_rooms}" own_rank own_room)
        room_rank("${header}" "${${layer}_rooms}" included_room_rank included_room)
        if(own_rank EQUAL -1)
          set(fault "${layer}/${own_room} is not one of the ${layer}'s rooms")
        elseif(included_room_rank EQUAL -1)
          set(fault "${layer}/${included_room} is not one of the ${layer}'s rooms")
        elseif(included_room_rank GREATER own_rank)
          if(included_room STREQUAL "")
            set(fault "${layer}/${own_room} may not include the ${layer}'s face")
          else()
            set(fault "${layer}/${own_room} may not include ${layer}/${included_room}")
          endif()
        endif()
      endif()
      if(layer IN_LIST no_widgets AND line MATCHES "<")
        if(header MATCHES "^QtWidgets/" OR header IN_LIST widgets_headers)
          set(fault "${layer} may not include Qt Widgets")
        endif()
      endif()
      if(fault)
        string(STRIP "${line}" line)
        list(APPEND faults "${name}: ${line} (${fault})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  foreach(fault ${faults})
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes cross the layers.")
endif()
message(STATUS "Every include keeps to the layers.")
