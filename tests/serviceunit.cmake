# Installs the build into a scratch prefix and checks that the Target's service unit
# stands beside the programs, starts the installed quillomat as a Target under a user
# of its own, and is not restarted where a restart can't help. With SANDBOX set,
# systemd-analyze checks it as systemd would load it and rates its sandbox: at most
# 4.0 (systemd's scale of 0 to 10), or the test fails.
#   cmake -DBUILD=<build dir> -DSCRATCH=<dir> [-DSANDBOX=1] -P serviceunit.cmake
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
if(NOT EXISTS ${SCRATCH}/lib/sysusers.d/quillomat.conf)
  message(FATAL_ERROR "the service's user is not declared for systemd-sysusers")
endif()
file(READ ${unit} text)
foreach(want "ExecStart=${SCRATCH}/bin/quillomat T %i $QM_SPEED" "Restart=on-failure"
        "SuccessExitStatus=143" "Environment=QUILLOMAT_PREFIX=/var/lib/quillomat/%i"
        "User=quillomat" "SupplementaryGroups=dialout" "RestartPreventExitStatus=2 4 8")
  string(FIND "${text}" "${want}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the unit lacks: ${want}")
  endif()
endforeach()

if(SANDBOX)
  find_program(ANALYZE systemd-analyze)
  if(NOT ANALYZE)
    file(REMOVE_RECURSE ${SCRATCH})
    message("systemd-analyze is not installed: nothing to check")
    return()
  endif()
  # An instance of the template, as systemctl would name it.
  set(instance ${SCRATCH}/units/quillomat-target@COM1.service)
  file(MAKE_DIRECTORY ${SCRATCH}/units)
  file(CREATE_LINK ${unit} ${instance} SYMBOLIC)
  execute_process(COMMAND ${ANALYZE} verify --man=no ${instance}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "systemd-analyze verify: ${out}")
  endif()
  execute_process(COMMAND ${ANALYZE} security --offline=true --threshold=40 ${instance}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCH "Overall exposure level[^\n]*" level "${out}")
  message("${level}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "systemd-analyze security: above 4.0\n${out}")
  endif()
endif()
file(REMOVE_RECURSE ${SCRATCH})
