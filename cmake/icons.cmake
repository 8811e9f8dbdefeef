# The application icon, drawn at build time from the program's own orbit by quorvale-icon:
# the hicolor theme's PNG sizes and scalable SVG (installed), and the 64-pixel picture that
# the window embeds.
file(GLOB QUORVALE_ICON_TOOL_SOURCES CONFIGURE_DEPENDS tools/icon/*.cpp)
add_executable(quorvale-icon ${QUORVALE_ICON_TOOL_SOURCES})
target_link_libraries(quorvale-icon PRIVATE quorvale_host_core quorvale_png)

set(QUORVALE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(QUORVALE_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(QUORVALE_ICON_FILES ${QUORVALE_ICON_DIR}/hicolor/scalable/apps/${QUORVALE_APPLICATION_ID}.svg)
foreach(size ${QUORVALE_ICON_SIZES})
  list(APPEND QUORVALE_ICON_FILES ${QUORVALE_ICON_DIR}/hicolor/${size}x${size}/apps/${QUORVALE_APPLICATION_ID}.png)
endforeach()
set(QUORVALE_WINDOW_ICON_PIXELS ${QUORVALE_ICON_DIR}/window_icon_pixels.inc)
add_custom_command(
  OUTPUT ${QUORVALE_ICON_FILES} ${QUORVALE_WINDOW_ICON_PIXELS}
  COMMAND quorvale-icon ${QUORVALE_ICON_DIR}
  DEPENDS quorvale-icon
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_target(quorvale_icons ALL DEPENDS ${QUORVALE_ICON_FILES} ${QUORVALE_WINDOW_ICON_PIXELS})

target_sources(quorvale_sdl PRIVATE ${QUORVALE_WINDOW_ICON_PIXELS})
target_include_directories(quorvale_sdl PRIVATE ${QUORVALE_ICON_DIR})
