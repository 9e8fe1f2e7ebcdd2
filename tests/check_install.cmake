# cmake -DBUILD=dir -DWORK=dir -DWORKBENCH=ON|OFF -DPAGE_PACKAGES=dir -P check_install.cmake
#
# An installed panelhost stands alone: the build is installed into a fresh
# prefix, and each row runs PREFIX/bin/panelhost, which must find its
# flights, modules, panel files and page there (before any source-tree path
# it was built with). A row: the arguments ("|" between them), the exit
# status, and a text its output must hold (literally); @PREFIX and @WORK
# stand for the prefix and the work folder, @SC for a semicolon.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/empty)
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} --prefix ${prefix} failed (${rc})")
endif()
foreach(installed bin/panelhost share/panelhost/flights/demo.flight share/panelhost/web/index.html
        panel.newer/panel.cfg Gauges)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the install has no ${installed}")
  endif()
endforeach()
# The page's charts come with it, their licence beside them, where the
# source tree has the page's packages installed (scripts/setup).
if(EXISTS ${PAGE_PACKAGES}/uplot/dist/uPlot.esm.js)
  foreach(installed dist/uPlot.esm.js dist/uPlot.min.css LICENSE)
    if(NOT EXISTS ${prefix}/share/panelhost/web/vendor/node_modules/uplot/${installed})
      message(FATAL_ERROR "the install has no uPlot ${installed} beside the page")
    endif()
  endforeach()
endif()

if(RENDERER)
  set(rows
    # The demo flown behind the newer panel, from the prefix alone.
    "panel|@PREFIX/panel.newer/panel.cfg|--flight|demo|--seconds|2|--scale|0.25|--out|@WORK/pictures" 0
    "modules from @PREFIX/Gauges"
    "panel|@PREFIX/panel.newer/panel.cfg|--flight|demo|--seconds|2|--scale|0.25|--out|@WORK/pictures" 0
    "every window: @WORK/pictures/sheet.png")
else()
  # A build without the renderer checks and flies the panel, drawing nothing.
  set(rows "panel|@PREFIX/panel.newer/panel.cfg|--flight|demo|--seconds|2" 0 "modules from @PREFIX/Gauges")
endif()
list(APPEND rows
  # The flights are the prefix's, not the source tree's.
  "panel|@PREFIX/panel.newer/panel.cfg|--flight|nowhere" 1
  "no flight named \"nowhere\" beside the panel or in @PREFIX/share/panelhost/flights@SC there are: cold-and-dark, cruise, demo"
  # The modules by name from PREFIX/Gauges, with their pixel sizes.
  "list|Kavrel0" 0 "GearPos size=80 version=700 pixels=60x176"
  "validate|Kavrel0" 0 "@PREFIX/Gauges/Kavrel0")
if(WORKBENCH)
  # serve takes its modules from --module-path (here an empty folder).
  list(APPEND rows "serve|--module-path|@WORK/empty|--port|0" 1 "unknown module \"Gauge_Kavrel\" (the gauges folder @WORK/empty holds no modules)")
endif()

list(LENGTH rows count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR s "${i} + 1")
  math(EXPR t "${i} + 2")
  list(GET rows ${i} args)
  list(GET rows ${s} status)
  list(GET rows ${t} expect)
  foreach(var args expect)
    string(REPLACE "@PREFIX" "${prefix}" ${var} "${${var}}")
    string(REPLACE "@WORK" "${WORK}" ${var} "${${var}}")
  endforeach()
  string(REPLACE "@SC" ";" expect "${expect}")
  string(REPLACE "|" ";" args "${args}")
  execute_process(COMMAND ${prefix}/bin/panelhost ${args} WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE out
                  ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "panelhost ${args} exited with ${rc}, not ${status}\n${out}${err}")
  endif()
  string(FIND "${out}${err}" "${expect}" at)
  if(at LESS 0)
    message(FATAL_ERROR "panelhost ${args} said\n${out}${err}\nwithout\n${expect}")
  endif()
  message(STATUS "panelhost ${args}: ${expect}")
endforeach()
