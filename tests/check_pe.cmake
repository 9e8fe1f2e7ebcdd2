# cmake -DMODULE=file -DOBJDUMP=objdump -DBITS=32|64 -DBITMAPS="id;id;..."
#       "-DVALIDATE=emulator;...;panelhost.exe" [-DVALIDATE_ONLY=CHECK] -P check_pe.cmake
#
# Fails unless the Windows module passes `panelhost validate` (exactly
# Linkage and ImportTable exported, undecorated; its records whole), and its
# PE headers (objdump -p) show that
#  - it is a PE file of the stated bitness,
#  - it imports from system DLLs only (its runtime is linked in),
#  - its resources are exactly the listed bitmap numbers, as RT_BITMAP.
cmake_minimum_required(VERSION 3.25)
set(system_dlls kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll ntdll.dll)

execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${MODULE}: ${errors}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REGEX MATCHALL "[^\n]*\n" lines "${listing}\n")

set(problems)
set(only)
if(VALIDATE_ONLY)
  set(only --only ${VALIDATE_ONLY})
endif()
execute_process(COMMAND ${VALIDATE} validate ${only} ${MODULE} OUTPUT_VARIABLE validation ERROR_VARIABLE validation_errors
                RESULT_VARIABLE validation_rc)
if(NOT validation_rc EQUAL 0)
  string(STRIP "${validation}${validation_errors}" validation)
  string(REPLACE ";" "," validation "${validation}")
  list(APPEND problems "panelhost validate (exit ${validation_rc}):\n${validation}")
endif()

set(format)
set(imports)
set(resource_types)
set(resource_names)
set(in_resources OFF)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "\n$" "" line "${line}")
  if(line MATCHES "file format (pei-[a-z0-9-]+)")
    set(format ${CMAKE_MATCH_1})
  elseif(line MATCHES "^\tDLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND imports ${dll})
  elseif(line MATCHES "^The \\.rsrc Resource Directory section")
    set(in_resources ON)
  elseif(in_resources AND line MATCHES "^[0-9a-f]+   Entry: ID: 0x([0-9a-f]+)")
    math(EXPR id "0x${CMAKE_MATCH_1}")
    list(APPEND resource_types ${id})
  elseif(in_resources AND line MATCHES "^[0-9a-f]+     Entry: ID: 0x([0-9a-f]+)")
    math(EXPR id "0x${CMAKE_MATCH_1}")
    list(APPEND resource_names ${id})
  elseif(in_resources AND line MATCHES "^[0-9a-f]+ +Entry: Name")
    message(FATAL_ERROR "${MODULE}: a resource with a name, not a number: ${line}")
  endif()
endforeach()

if(BITS EQUAL 32)
  set(expected_format pei-i386)
else()
  set(expected_format pei-x86-64)
endif()
if(NOT "${format}" STREQUAL "${expected_format}")
  list(APPEND problems "file format is '${format}', not ${expected_format}")
endif()

foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST system_dlls)
    list(APPEND problems "imports ${dll}, which is not a system DLL")
  endif()
endforeach()

list(REMOVE_DUPLICATES resource_types)
set(expected_names ${BITMAPS})
list(SORT expected_names COMPARE NATURAL)
list(SORT resource_names COMPARE NATURAL)
if(expected_names AND NOT "${resource_types}" STREQUAL "2")
  list(APPEND problems "resource types [${resource_types}], not only RT_BITMAP (2)")
endif()
if(NOT "${resource_names}" STREQUAL "${expected_names}")
  list(APPEND problems "bitmap resources [${resource_names}], not [${expected_names}]")
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${MODULE}:\n  ${text}")
endif()
message(STATUS "${MODULE}: ${format}; passes panelhost validate; imports ${imports}; bitmaps ${resource_names}")
