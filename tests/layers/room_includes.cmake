# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a file of one room of src/ includes a header of another room it must not see.
# The rooms share their layer's include root, so the compiler cannot tell; the includes can.
#   cmake -DROOM=<folder under src> -DFORBIDDEN=<folder under src> -DSOURCE_DIR=<src> -P room_includes.cmake
file(GLOB_RECURSE files "${SOURCE_DIR}/${ROOM}/*.h" "${SOURCE_DIR}/${ROOM}/*.cpp")
if(NOT files)
    message(FATAL_ERROR "no files in ${SOURCE_DIR}/${ROOM}")
endif()
set(found "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${FORBIDDEN}/")
    foreach(line IN LISTS lines)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND found "\n  ${name}: ${line}")
    endforeach()
endforeach()
if(found)
    message(FATAL_ERROR "${ROOM}/ includes ${FORBIDDEN}/:${found}")
endif()
message(STATUS "${ROOM}/ includes nothing of ${FORBIDDEN}/")
