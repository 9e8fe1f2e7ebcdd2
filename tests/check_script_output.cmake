# cmake "-DRUN=emulator;...;panelhost" -DMODULE_DIR=dir -DSCRIPT=file.scn -P check_script_output.cmake
#
# Runs `panelhost script` on a scenario and fails unless its standard output
# is byte for byte the scenario's '> ' lines, each ended by "\n" alone (no
# "\r", on Windows too).
file(STRINGS ${SCRIPT} lines REGEX "^> ")
set(expected "")
foreach(line IN LISTS lines)
  string(SUBSTRING "${line}" 2 -1 text)
  string(APPEND expected "${text}\n")
endforeach()
# Through a file read as hex digits: execute_process and a plain file(READ)
# would drop the "\r" of "\r\n" themselves.
get_filename_component(name ${SCRIPT} NAME_WE)
set(out_file ${CMAKE_CURRENT_BINARY_DIR}/${name}.output)
execute_process(COMMAND ${RUN} --module-path ${MODULE_DIR} script ${SCRIPT}
                OUTPUT_FILE ${out_file} ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "panelhost script ${SCRIPT} failed (${rc}): ${errors}")
endif()
file(READ ${out_file} output)
file(READ ${out_file} bytes HEX)
if(bytes MATCHES "^(..)*0d")
  message(FATAL_ERROR "panelhost wrote \"\\r\" into its output")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "panelhost script ${SCRIPT} printed\n${output}\ninstead of\n${expected}")
endif()
message(STATUS "${SCRIPT}: the output is the '> ' lines, each ended by \"\\n\"")
