# cmake "-DRUN=emulator;...;panelhost" "-DARGS=a;b" [-DSCRIPT_TEXT=...] [-DFILE_TEXT=...]
#       [-DSTDOUT=file] -DWORK=dir -DNAME=row -DEXPECT=regex -P check_panelhost_error.cmake
#
# One row of panelhost's error table: runs panelhost with ARGS and passes
# when it exits with STATUS (default 1) and its standard error matches EXPECT. @SCRIPT
# in ARGS stands for a scenario file holding SCRIPT_TEXT ("|" between lines),
# @FILE for a file holding FILE_TEXT, @PANEL for a panel file holding
# PANEL_TEXT ("|" between lines). STDOUT, where given, is the file its
# standard output goes to (/dev/full: a full disk).
file(MAKE_DIRECTORY ${WORK})
set(args ${ARGS})
if(DEFINED SCRIPT_TEXT)
  string(REPLACE "|" "\n" text "${SCRIPT_TEXT}")
  file(WRITE ${WORK}/${NAME}.scn "${text}\n")
  list(TRANSFORM args REPLACE "@SCRIPT" "${WORK}/${NAME}.scn")
endif()
if(DEFINED FILE_TEXT)
  file(WRITE ${WORK}/${NAME}.bin "${FILE_TEXT}")
  list(TRANSFORM args REPLACE "@FILE" "${WORK}/${NAME}.bin")
endif()
if(DEFINED PANEL_TEXT)
  string(REPLACE "|" "\n" text "${PANEL_TEXT}")
  file(WRITE ${WORK}/${NAME}.cfg "${text}\n")
  list(TRANSFORM args REPLACE "@PANEL" "${WORK}/${NAME}.cfg")
endif()
list(TRANSFORM args REPLACE "@WORK" "${WORK}")
if(DEFINED STDOUT)
  execute_process(COMMAND ${RUN} ${args} OUTPUT_FILE ${STDOUT} ERROR_VARIABLE err RESULT_VARIABLE rc)
else()
  execute_process(COMMAND ${RUN} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
endif()
if(NOT DEFINED STATUS)
  set(STATUS 1)
endif()
if(NOT rc EQUAL STATUS)
  message(FATAL_ERROR "panelhost ${args} exited with ${rc}, not ${STATUS}\nstderr: ${err}")
endif()
if(NOT err MATCHES "${EXPECT}")
  message(FATAL_ERROR "panelhost ${args} said\n${err}\nwhich does not match\n${EXPECT}")
endif()
message(STATUS "${NAME}: ${err}")
