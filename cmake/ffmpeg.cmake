# Debian's FFmpeg libraries for the desktop's video files: libavformat (containers),
# libavcodec (codecs), libswscale (RGB to YUV) and libavutil. Found by header and library
# under the build's own library architecture, so that a cross build (aarch64) takes the
# multiarch packages of its architecture (libavcodec-dev:arm64), as it does SDL's.
#
# Defines the imported target FFmpeg::video and sets QUORVALE_FFMPEG_FOUND.
set(QUORVALE_FFMPEG_FOUND TRUE)
set(ffmpeg_include_dirs)
set(ffmpeg_libraries)
foreach(component avformat avcodec swscale avutil)
  find_path(QUORVALE_FFMPEG_${component}_INCLUDE_DIR lib${component}/${component}.h)
  find_library(QUORVALE_FFMPEG_${component}_LIBRARY ${component})
  if(QUORVALE_FFMPEG_${component}_INCLUDE_DIR AND QUORVALE_FFMPEG_${component}_LIBRARY)
    list(APPEND ffmpeg_include_dirs ${QUORVALE_FFMPEG_${component}_INCLUDE_DIR})
    list(APPEND ffmpeg_libraries ${QUORVALE_FFMPEG_${component}_LIBRARY})
  else()
    set(QUORVALE_FFMPEG_FOUND FALSE)
  endif()
endforeach()
if(QUORVALE_FFMPEG_FOUND AND NOT TARGET FFmpeg::video)
  list(REMOVE_DUPLICATES ffmpeg_include_dirs)
  add_library(FFmpeg::video INTERFACE IMPORTED)
  set_target_properties(FFmpeg::video PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ffmpeg_include_dirs}"
                                                 INTERFACE_LINK_LIBRARIES "${ffmpeg_libraries}")
endif()
