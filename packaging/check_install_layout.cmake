# Run by the install_layout test: builds the program if needed, installs the
# project into PREFIX, and checks the installed layout.
#   cmake -DBUILD_DIR=... -DCONFIG=... -DPREFIX=... -DBINDIR=bin -DDATADIR=share
#         [-DDESKTOP_FILE_VALIDATE=...] [-DXMLLINT=...] -P check_install_layout.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN}\nfailed (${result}):\n${out}")
  endif()
endfunction()

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()

file(REMOVE_RECURSE "${PREFIX}")
run(${CMAKE_COMMAND} --build "${BUILD_DIR}" --target vendramo ${config_args})
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config_args})

set(expected
  ${BINDIR}/vendramo
  ${DATADIR}/applications/vendramo.desktop
  ${DATADIR}/mime/packages/vendramo.xml
  ${DATADIR}/icons/hicolor/scalable/apps/vendramo.svg)
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}" OR IS_DIRECTORY "${PREFIX}/${file}")
    message(FATAL_ERROR "missing from the install: ${file}")
  endif()
endforeach()
execute_process(COMMAND test -x "${PREFIX}/${BINDIR}/vendramo" RESULT_VARIABLE not_executable)
if(not_executable)
  message(FATAL_ERROR "${BINDIR}/vendramo is not executable")
endif()

# The entry starts the installed program by name, with the file it is given,
# and has its icon and types.
file(STRINGS "${PREFIX}/${DATADIR}/applications/vendramo.desktop" entry)
foreach(line "Exec=vendramo %f" "Icon=vendramo"
        "MimeType=application/x-vendramo-typed;application/x-vendramo-table;")
  list(FIND entry "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "vendramo.desktop has no line ${line}")
  endif()
endforeach()

if(DESKTOP_FILE_VALIDATE)
  run(${DESKTOP_FILE_VALIDATE} "${PREFIX}/${DATADIR}/applications/vendramo.desktop")
endif()
if(XMLLINT)
  run(${XMLLINT} --noout "${PREFIX}/${DATADIR}/mime/packages/vendramo.xml")
endif()

file(REMOVE_RECURSE "${PREFIX}")
