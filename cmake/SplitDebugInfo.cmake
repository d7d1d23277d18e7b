# quivlet_split_debug_info(TARGET): after each link, moves TARGET's debug
# info into TARGET_FILE.debug beside it and leaves the file itself without
# debug sections or symbols. A debuglink (the debug file's name and CRC)
# stays in the file, so that a debugger given the build tree finds the debug
# info again. The code is that of the build type's flags (-O2 -g for
# RelWithDebInfo): stripping changes no byte of it.
function(quivlet_split_debug_info target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "splitting debug info needs objcopy (CMAKE_OBJCOPY)")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}>
            $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-debug --strip-unneeded $<TARGET_FILE_NAME:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    COMMENT "Splitting the debug info of $<TARGET_FILE_NAME:${target}> into a .debug file"
    VERBATIM)
endfunction()
