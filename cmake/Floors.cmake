# One static library per floor, vorand_<floor>, made from cmake/floors.txt:
# every .cpp below the floor's folder (a component is added by dropping a file
# in it or in one of its subfolders), leaving out the win32/ or posix/
# subfolders of the platform not being built, and linked with the floors the
# row names only. Sets VORAND_FLOORS (bottom first) and VORAND_PLATFORM_ENTRY
# (the program's platform/<platform>/main_<platform>.cpp, in no floor).

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/floors.txt floor_rows REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/floors.txt)

set(floor_platforms win32 posix)
set(other_platforms ${floor_platforms})
list(REMOVE_ITEM other_platforms ${VORAND_PLATFORM})
list(JOIN other_platforms "|" other_platforms)

set(VORAND_FLOORS "")
set(VORAND_PLATFORM_ENTRY "")
foreach(row ${floor_rows})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 floor)
  list(GET fields 1 uses)
  string(STRIP "${floor}" floor)
  separate_arguments(uses UNIX_COMMAND "${uses}")
  list(APPEND VORAND_FLOORS ${floor})
  set(floor_uses_${floor} ${uses})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${floor}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)(${other_platforms})/")
  set(entry ${floor}/${VORAND_PLATFORM}/main_${VORAND_PLATFORM}.cpp)
  if(floor STREQUAL "platform" AND entry IN_LIST sources)
    list(REMOVE_ITEM sources ${entry})
    set(VORAND_PLATFORM_ENTRY ${CMAKE_SOURCE_DIR}/${entry})
  endif()
  list(TRANSFORM sources PREPEND ${CMAKE_SOURCE_DIR}/)
  set(floor_sources_${floor} ${sources})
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
