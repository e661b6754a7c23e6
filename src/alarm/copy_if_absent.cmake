# cmake -DSOURCE=file -DTARGET=file -P copy_if_absent.cmake
# Puts a shipped file in place only where none is: the user's own settings and music win.
if(NOT EXISTS "${TARGET}")
    get_filename_component(folder "${TARGET}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${SOURCE}" "${TARGET}")
    message(STATUS "Installed ${TARGET}")
endif()
