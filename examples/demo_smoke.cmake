# The demo's smoke test (ctest runs it as `cmake -DDEMO=<session_demo> -P demo_smoke.cmake`):
# runs the demo, which ends by itself, and checks that it exited 0 and that its back end
# received the registration, statistics, every ad event and every beacon, and nothing it could
# not read. The counts come from the demo's last line (--summary-keys), not from its exit
# status alone.
if(NOT DEMO)
  message(FATAL_ERROR "DEMO (the session_demo program) is not set")
endif()

execute_process(COMMAND ${DEMO} --summary-keys
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the demo exited with ${status}\n${err}")
endif()

string(REGEX MATCH "demo-summary [^\n]*" summary "${out}")
if(NOT summary)
  message(FATAL_ERROR "the demo printed no summary line")
endif()

set(problems "")
# count_of(<key>) sets `count` to the number after " <key>=", 0 when the key is absent.
macro(count_of key)
  string(REGEX MATCH " ${key}=([0-9]+)" found "${summary}")
  if(found)
    set(count ${CMAKE_MATCH_1})
  else()
    set(count 0)
  endif()
endmacro()
macro(expect_some key)
  count_of(${key})
  if(count LESS 1)
    list(APPEND problems "no ${key}")
  endif()
endmacro()

expect_some(registrations)
expect_some(statistics)
# The view's end: COMPLETE at the end of the stream, ENDED before it.
count_of(event\\.COMPLETE)
set(completed ${count})
count_of(event\\.ENDED)
if(completed LESS 1 AND count LESS 1)
  list(APPEND problems "no end of the view (COMPLETE or ENDED)")
endif()
foreach(event AD_IMPRESSION AD_PLAY AD_PLAYED_FIRST_QUARTILE AD_PLAYED_SECOND_QUARTILE
              AD_PLAYED_THIRD_QUARTILE AD_COMPLETE)
  expect_some(ad-event\\.${event})
endforeach()
foreach(beacon impression start firstQuartile midpoint thirdQuartile complete)
  expect_some(beacon\\.${beacon})
endforeach()
count_of(failures)
if(NOT count EQUAL 0)
  list(APPEND problems "${count} failures")
endif()

if(problems)
  string(REPLACE ";" ", " problems "${problems}")
  message(FATAL_ERROR "the demo's back end did not receive a whole session: ${problems}")
endif()
