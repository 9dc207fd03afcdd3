# One static library per floor, vorand_<floor>, made from cmake/floors.txt:
# every .cpp of the floor's folder (a component is added by dropping a file in
# its folder) and the platform files the row names, linked with the floors
# the row names only. Sets VORAND_FLOORS (bottom first) and
# VORAND_PLATFORM_ENTRY (the program's main_<platform>.cpp).

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/floors.txt floor_rows REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/floors.txt)

set(VORAND_FLOORS "")
foreach(row ${floor_rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 floor)
  list(GET fields 1 uses)
  list(GET fields 2 pieces)
  string(STRIP "${floor}" floor)
  separate_arguments(uses UNIX_COMMAND "${uses}")
  separate_arguments(pieces UNIX_COMMAND "${pieces}")
  list(APPEND VORAND_FLOORS ${floor})
  set(floor_uses_${floor} ${uses})
  set(floor_sources_${floor} "")
  foreach(stem ${pieces})
    set(platform_piece_floor_${stem} ${floor})
  endforeach()
  # platform/*.cpp: what the bottom floor shares across the systems.
  file(GLOB floor_sources_${floor} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${floor}/*.cpp)
endforeach()

# Each platform file goes to the floor that declares what it defines.
set(VORAND_PLATFORM_ENTRY "")
file(GLOB platform_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/${VORAND_PLATFORM}/*.cpp)
foreach(file ${platform_files})
  get_filename_component(stem ${file} NAME_WE)
  string(REGEX REPLACE "_${VORAND_PLATFORM}$" "" stem ${stem})
  if(stem STREQUAL "main")
    set(VORAND_PLATFORM_ENTRY ${file})
  elseif(DEFINED platform_piece_floor_${stem})
    list(APPEND floor_sources_${platform_piece_floor_${stem}} ${file})
  else()
    list(APPEND floor_sources_platform ${file})
  endif()
endforeach()

foreach(floor ${VORAND_FLOORS})
  add_library(vorand_${floor} STATIC ${floor_sources_${floor}})
  foreach(below ${floor_uses_${floor}})
    target_link_libraries(vorand_${floor} PUBLIC vorand_${below})
  endforeach()
endforeach()
target_include_directories(vorand_platform PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# A library of static objects links even when one of them calls a floor above:
# the call only fails where a program pulls that object in. So each floor is
# also linked whole, with nothing but the floors below it, into a program that
# does nothing; a call that runs back up fails the build there.
foreach(floor ${VORAND_FLOORS})
  add_executable(floor_check_${floor} ${CMAKE_SOURCE_DIR}/cmake/floor_check.cpp)
  target_link_libraries(floor_check_${floor} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vorand_${floor}>")
endforeach()
