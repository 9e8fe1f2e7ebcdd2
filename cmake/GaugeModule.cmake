# add_gauge_module(NAME EDITION older|newer HEADER_VERSION 700|800 [GDI]
#                  SOURCES ... BITMAPS set:id ...)
#
# One deliverable: a plug-in module exporting exactly Linkage and ImportTable,
# carrying the listed bitmaps as its numbered resources. GDI: the module paints
# with GDI (the system's on Windows, platform/gdi.cpp elsewhere).
function(add_gauge_module NAME)
  cmake_parse_arguments(M "GDI" "EDITION;HEADER_VERSION" "SOURCES;BITMAPS" ${ARGN})
  if(M_EDITION STREQUAL "newer")
    set(newer 1)
  elseif(M_EDITION STREQUAL "older")
    set(newer 0)
  else()
    message(FATAL_ERROR "${NAME}: EDITION must be older or newer")
  endif()

  add_library(${NAME} MODULE ${M_SOURCES})
  target_link_libraries(${NAME} PRIVATE frame)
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
  set_target_properties(${NAME} PROPERTIES PREFIX "" OUTPUT_NAME ${NAME}
                        LIBRARY_OUTPUT_DIRECTORY ${PANEL_MODULE_DIR})
  set_property(GLOBAL APPEND PROPERTY PANEL_MODULES ${NAME})

  # The module's bitmaps, drawn by the artwork generator.
  set(bitmap_dir ${CMAKE_CURRENT_BINARY_DIR}/bitmaps)
  set(blob ${CMAKE_CURRENT_BINARY_DIR}/${NAME}.gres)
  add_custom_command(
    OUTPUT ${blob}
    COMMAND make_bitmaps --out ${bitmap_dir} --blob ${blob} ${M_BITMAPS}
    DEPENDS make_bitmaps
    COMMENT "Drawing the bitmaps of ${NAME}"
    VERBATIM)
  add_custom_target(${NAME}_bitmaps DEPENDS ${blob})
  add_dependencies(${NAME} ${NAME}_bitmaps)
  set_property(TARGET ${NAME} PROPERTY PANEL_BITMAPS ${M_BITMAPS})

  target_link_options(${NAME} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/frame/exports.map
                      -Wl,-z,defs -Wl,--gc-sections)
  # Relinked when its bitmaps are redrawn, so that the step below embeds the new ones.
  set_target_properties(${NAME} PROPERTIES SUFFIX ".so"
                        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/frame/exports.map;${blob}")
  # The bitmaps travel inside the module file, in a section that is never loaded.
  add_custom_command(
    TARGET ${NAME} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --add-section .gauge_resources=${blob}
            --set-section-flags .gauge_resources=noload,readonly $<TARGET_FILE:${NAME}>
    VERBATIM)
endfunction()
