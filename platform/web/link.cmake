# How the browser page is linked. The program runs on a thread of its own
# (PROXY_TO_PTHREAD), so that its waits for a key and its long cuts block
# there while the page's thread draws and takes the events; the page starts
# it (INVOKE_RUN=0) once the working folder is read back from IndexedDB, and
# makes a new one (MODULARIZE) to start it again after it ended. Its file
# calls stay on its own thread (files.js).
target_link_options(orlith_platform INTERFACE
    -sPROXY_TO_PTHREAD=1
    -sINVOKE_RUN=0
    -sEXIT_RUNTIME=1
    -sMODULARIZE=1
    -sEXPORT_NAME=createOrlith
    -sINITIAL_MEMORY=64MB
    -sALLOW_MEMORY_GROWTH=1
    -sMAXIMUM_MEMORY=1GB
    -sENVIRONMENT=web,worker
    -sEXPORTED_RUNTIME_METHODS=callMain,FS,ccall,addRunDependency,removeRunDependency
    -sEXPORTED_FUNCTIONS=_main,_web_key_code,_web_event,_web_settled,_web_last_busy_ms,_web_files_pending
    -lidbfs.js
    --js-library ${CMAKE_CURRENT_LIST_DIR}/files.js)
# Emscripten's JavaScript tools want Debian's node modules (acorn), where a
# node that is not Debian's does not look.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env --modify NODE_PATH=path_list_append:/usr/share/nodejs")
