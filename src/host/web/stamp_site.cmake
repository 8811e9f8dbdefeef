# Copies the icons into the site (icons/icon-SIZE.png and icons/icon.svg) and writes sw.js
# from its source with the list of the site's files and their SHA-256 hashes (the worker
# checks what it caches against them) and the build's version: a hash over all of them, so
# that any change to any file gives the service worker a new cache.
#
#   cmake -DICON_DIR=... -DAPPLICATION_ID=... -DSIZES=32,48 -DOUTPUT_DIR=... \
#         -DSERVICE_WORKER=.../sw.js -P stamp_site.cmake
string(REPLACE "," ";" SIZES "${SIZES}")
foreach(size ${SIZES})
  file(COPY_FILE ${ICON_DIR}/${size}x${size}/apps/${APPLICATION_ID}.png ${OUTPUT_DIR}/icons/icon-${size}.png
       ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE ${ICON_DIR}/scalable/apps/${APPLICATION_ID}.svg ${OUTPUT_DIR}/icons/icon.svg ONLY_IF_DIFFERENT)

set(site_files index.html quorvale.js quorvale.wasm manifest.webmanifest icons/icon.svg)
foreach(size ${SIZES})
  list(APPEND site_files icons/icon-${size}.png)
endforeach()
set(hashes "")
set(listed "")
foreach(name ${site_files})
  if(NOT EXISTS ${OUTPUT_DIR}/${name})
    message(FATAL_ERROR "stamp_site: ${OUTPUT_DIR}/${name} is missing")
  endif()
  file(SHA256 ${OUTPUT_DIR}/${name} hash)
  string(APPEND hashes "${name} ${hash}\n")
  string(APPEND listed "  ['${name}', '${hash}'],\n")
endforeach()
file(READ ${SERVICE_WORKER} worker)
string(SHA256 version "${hashes}${worker}")
string(SUBSTRING ${version} 0 16 version)
string(REPLACE "'@QUORVALE_SITE_VERSION@'" "'${version}'" worker "${worker}")
string(REPLACE "  // @QUORVALE_SITE_FILES@\n" "${listed}" worker "${worker}")
file(WRITE ${OUTPUT_DIR}/sw.js.part "${worker}")
file(COPY_FILE ${OUTPUT_DIR}/sw.js.part ${OUTPUT_DIR}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT_DIR}/sw.js.part)
