# Turns the gzipped PSF1 font into a C++ table of 256 glyphs of 16 rows each.
set(font_cpp ${CMAKE_BINARY_DIR}/generated/cp437_font.cpp)
add_custom_command(
  OUTPUT ${font_cpp}
  COMMAND ${CMAKE_COMMAND} -DFONT_GZ=${QUORVALE_FONT_SOURCE} -DOUTPUT=${font_cpp}
          -DWORK=${CMAKE_BINARY_DIR}/generated -P ${CMAKE_SOURCE_DIR}/cmake/embed_font.cmake
  DEPENDS ${QUORVALE_FONT_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/embed_font.cmake
  COMMENT "Embedding the code-page-437 font"
  VERBATIM)
set(QUORVALE_FONT_CPP ${font_cpp})
