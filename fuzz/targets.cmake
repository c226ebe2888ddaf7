# Reads fuzz/targets.txt into TARNWICK_FUZZ_TARGETS (the names) and, for
# each NAME, TARNWICK_FUZZ_REPLAYS_<NAME> (the edited seeds its replay runs).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/targets.txt)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets.txt tarnwick_fuzz_lines REGEX "^[a-z]")
set(TARNWICK_FUZZ_TARGETS)
foreach(line IN LISTS tarnwick_fuzz_lines)
  string(REGEX MATCH "^([a-z0-9_]+) +([0-9]+) +([0-9]+)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "fuzz/targets.txt: not NAME MAX_LEN REPLAYS: ${line}")
  endif()
  list(APPEND TARNWICK_FUZZ_TARGETS ${CMAKE_MATCH_1})
  set(TARNWICK_FUZZ_REPLAYS_${CMAKE_MATCH_1} ${CMAKE_MATCH_3})
endforeach()
