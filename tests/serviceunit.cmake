# Installs the build into a scratch prefix and checks that the Target's service unit
# stands beside the programs and starts the installed quillomat as a Target.
#   cmake -DBUILD=<build dir> -DSCRATCH=<dir> -P serviceunit.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(unit ${SCRATCH}/lib/systemd/system/quillomat-target@.service)
if(NOT EXISTS ${SCRATCH}/bin/quillomat OR NOT EXISTS ${unit})
  message(FATAL_ERROR "quillomat or its service unit was not installed")
endif()
file(READ ${unit} text)
foreach(want "ExecStart=${SCRATCH}/bin/quillomat T %i $QM_SPEED" "Restart=on-failure"
        "SuccessExitStatus=143" "Environment=QUILLOMAT_PREFIX=/var/lib/quillomat/%i")
  string(FIND "${text}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the unit lacks: ${want}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
