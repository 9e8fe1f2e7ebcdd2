# cmake -DMODULE=file -DNM=nm -P check_exports.cmake
# Fails unless the module's dynamic symbol table defines exactly Linkage and
# ImportTable.
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line ${lines})
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "ImportTable;Linkage")
  message(FATAL_ERROR "${MODULE} exports [${names}], not exactly [ImportTable;Linkage]")
endif()
message(STATUS "${MODULE}: exports ImportTable and Linkage only")
