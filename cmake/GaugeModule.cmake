# add_gauge_module(NAME EDITION older|newer HEADER_VERSION 700|800 [BITNESS 32|64] [GDI]
#                  [FIXTURE] [WITHOUT_FRAME] [RESOURCE_BLOB file RESOURCE_TARGET target]
#                  SOURCES ... BITMAPS set:id ...)
#
# One deliverable: a plug-in module exporting exactly Linkage and ImportTable,
# carrying the listed bitmaps as its numbered resources. BITNESS is the host
# the deliverable is built for (32 unless said); every build compiles every
# module, and a Windows build installs those of its own bitness (a Linux
# build, whose modules are all of its host's, installs every one). GDI: the
# module paints with GDI (the system's on Windows, platform/gdi.cpp elsewhere).
#
# The test fixtures are packaged the same way. FIXTURE: a test module, built
# into fixtures/, neither a deliverable nor installed. WITHOUT_FRAME: the
# module brings its own routines and no ImportTable. RESOURCE_BLOB: a
# resource section made by RESOURCE_TARGET instead of the artwork's bitmaps
# (Linux only).
if(WIN32)
  enable_language(RC)
endif()

function(add_gauge_module NAME)
  cmake_parse_arguments(M "GDI;FIXTURE;WITHOUT_FRAME" "EDITION;HEADER_VERSION;BITNESS;RESOURCE_BLOB;RESOURCE_TARGET"
                        "SOURCES;BITMAPS" ${ARGN})
  if(NOT M_BITNESS)
    set(M_BITNESS 32)
  elseif(NOT M_BITNESS MATCHES "^(32|64)$")
    message(FATAL_ERROR "${NAME}: BITNESS must be 32 or 64")
  endif()
  if(M_EDITION STREQUAL "newer")
    set(newer 1)
  elseif(M_EDITION STREQUAL "older")
    set(newer 0)
  else()
    message(FATAL_ERROR "${NAME}: EDITION must be older or newer")
  endif()

  add_library(${NAME} MODULE ${M_SOURCES})
  if(M_WITHOUT_FRAME)
    target_link_libraries(${NAME} PRIVATE frame_records)
  else()
    target_link_libraries(${NAME} PRIVATE frame)
  endif()
  if(M_GDI)
    if(WIN32)
      target_link_libraries(${NAME} PRIVATE gdi32)
    else()
      target_sources(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/platform/gdi.cpp)
    endif()
  endif()
  target_compile_definitions(${NAME} PRIVATE FRAME_NEWER_EDITION=${newer}
                                             FRAME_GAUGE_HEADER_VERSION=${M_HEADER_VERSION})
  target_compile_options(${NAME} PRIVATE -ffunction-sections -fdata-sections -fvisibility=hidden)
  if(M_FIXTURE)
    set(output_dir ${PROJECT_BINARY_DIR}/fixtures)
    set_property(GLOBAL APPEND PROPERTY PANEL_FIXTURES ${NAME})
  else()
    set(output_dir ${PANEL_MODULE_DIR})
    set_property(GLOBAL APPEND PROPERTY PANEL_MODULES ${NAME})
  endif()
  set_target_properties(${NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${NAME} LIBRARY_OUTPUT_DIRECTORY ${output_dir})

  # The module's bitmaps, drawn by the artwork generator: one BMP file per
  # bitmap number (for the Windows resources) and one blob (for Linux).
  set(bitmap_dir ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_bitmaps)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.gres)
  set(bitmap_ids)
  set(bitmap_files)
  if(M_RESOURCE_BLOB)
    if(WIN32 OR M_BITMAPS)
      message(FATAL_ERROR "${NAME}: RESOURCE_BLOB is for Linux modules without BITMAPS")
    endif()
    set(blob ${M_RESOURCE_BLOB})
    add_dependencies(${NAME} ${M_RESOURCE_TARGET})
  elseif(M_BITMAPS)
    foreach(entry ${M_BITMAPS})
      string(REGEX REPLACE "^.*:" "" id "${entry}")
      list(APPEND bitmap_ids ${id})
      list(APPEND bitmap_files ${bitmap_dir}/${id}.bmp)
    endforeach()
    add_custom_command(
      OUTPUT ${blob} ${bitmap_files}
      COMMAND make_bitmaps --out ${bitmap_dir} --blob ${blob} ${M_BITMAPS}
      DEPENDS make_bitmaps
      COMMENT "Drawing the bitmaps of ${NAME}"
      VERBATIM)
    add_custom_target(${NAME}_bitmaps DEPENDS ${blob} ${bitmap_files})
    add_dependencies(${NAME} ${NAME}_bitmaps)
  else()
    set(blob)  # a module without bitmaps
  endif()
  set_property(TARGET ${NAME} PROPERTY PANEL_BITMAPS ${M_BITMAPS})

  if(WIN32)
    _gauge_module_windows(${NAME} ${newer} ${M_BITNESS} "${M_FIXTURE}" "${bitmap_dir}" "${bitmap_ids}"
                          "${bitmap_files}")
    return()
  endif()

  target_link_options(${NAME} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map
                      -Wl,--gc-sections)
  # Every symbol resolved at link time; not in the fuzz build, whose modules
  # take the sanitizers' runtime from the fuzz target that loads them.
  if(NOT PANEL_FUZZ)
    target_link_options(${NAME} PRIVATE -Wl,-z,defs)
  endif()
  # An installed panelhost loads them from PREFIX/Gauges.
  if(NOT M_FIXTURE)
    install(TARGETS ${NAME} LIBRARY DESTINATION Gauges)
  endif()
  # Relinked when its bitmaps are redrawn, so that the step below embeds the new ones.
  set_target_properties(${NAME} PROPERTIES SUFFIX ".so"
                        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/frame/exports.map;${blob}")
  if(NOT blob)
    return()
  endif()
  # The bitmaps travel inside the module file, in a section that is never loaded.
  add_custom_command(
    TARGET ${NAME} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .gauge_resources=${blob}
            --set-section-flags .gauge_resources=noload,readonly $<TARGET_FILE:${NAME}>
    VERBATIM)
endfunction()

# The Windows module: a DLL named .gau (older edition) or .dll (newer
# edition), its runtime linked in so that it needs only system DLLs, its
# bitmaps as numbered RT_BITMAP resources. A module of this build's bitness
# installs into Gauges/.
function(_gauge_module_windows NAME newer deliverable_bits fixture bitmap_dir bitmap_ids bitmap_files)
  if(newer)
    set(suffix ".dll")
  else()
    set(suffix ".gau")
  endif()
  set_target_properties(${NAME} PROPERTIES SUFFIX ${suffix})
  target_link_options(${NAME} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections)

  if(bitmap_ids)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${NAME}_bitmaps.rc)
    set(lines "// The bitmaps of ${NAME}, by resource number (generated).\n")
    foreach(id ${bitmap_ids})
      string(APPEND lines "${id} BITMAP \"${bitmap_dir}/${id}.bmp\"\n")
    endforeach()
    file(CONFIGURE OUTPUT ${rc} CONTENT "${lines}" @ONLY)
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${bitmap_files}")
    target_sources(${NAME} PRIVATE ${rc})
  endif()

  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(bits 64)
  else()
    set(bits 32)
  endif()
  if(bits EQUAL deliverable_bits AND NOT fixture)
    install(TARGETS ${NAME} LIBRARY DESTINATION Gauges RUNTIME DESTINATION Gauges)
  endif()
endfunction()
