# cmake -DSOURCE=dir -DARGS="a|b" -DEXPECT=text -P check_demo_script.cmake
#
# scripts/demo with the given options, on what is built already
# (PANEL_DEMO_NO_BUILD=1): the workbench must start (its address printed)
# and its output hold EXPECT; it is stopped after a few seconds.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env PANEL_DEMO_NO_BUILD=1 bash ${SOURCE}/scripts/demo ${args}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 6)
foreach(expect "panel workbench: http://127.0.0.1:" "${EXPECT}")
  string(FIND "${out}${err}" "${expect}" at)
  if(at LESS 0)
    message(FATAL_ERROR "scripts/demo ${args} (${rc}) said\n${out}${err}\nwithout\n${expect}")
  endif()
endforeach()
message(STATUS "scripts/demo ${args}: ${out}${err}")
