# The page: a folder of static files, build-web/page, that scripts/serve-web
# serves: the program, the page around it and the shipped examples.
set(page_dir ${CMAKE_BINARY_DIR}/page)
set(page_files ${CMAKE_SOURCE_DIR}/platform/web/index.html ${CMAKE_SOURCE_DIR}/platform/web/page.js
    ${CMAKE_SOURCE_DIR}/platform/web/service-worker.js ${CMAKE_SOURCE_DIR}/platform/web/manifest.webmanifest
    ${CMAKE_SOURCE_DIR}/platform/web/icon.svg)
file(GLOB example_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
add_custom_target(page ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page_dir}/examples
    COMMAND ${CMAKE_COMMAND} -E copy ${page_files} ${page_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${example_files} ${page_dir}/examples
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:orlith> $<TARGET_FILE_DIR:orlith>/orlith.wasm
            $<TARGET_FILE_DIR:orlith>/orlith.worker.js ${page_dir}
    DEPENDS orlith ${page_files} ${example_files}
    COMMENT "The page's folder of static files")
# The program's file calls (platform/web/files.js) are linked into it.
set_property(TARGET orlith APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/files.js)
