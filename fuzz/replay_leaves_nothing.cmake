# Runs one fuzz replay the way CTest does and fails when it leaves a scratch
# folder behind: neither in the temporary folder it is given (TMPDIR) nor in
# /tmp, where a run that ignores TMPDIR would put it.
#   cmake -DREPLAY=<replay program> -DCORPUS=<corpus folder> -DSCRATCH=<folder>
#         -DPREFIX=<scratch folder prefix> -P replay_leaves_nothing.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(GLOB before LIST_DIRECTORIES true "/tmp/${PREFIX}*")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" "${REPLAY}" "${CORPUS}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${REPLAY} failed: ${result}")
endif()
file(GLOB after LIST_DIRECTORIES true "/tmp/${PREFIX}*")
if(before)
  list(REMOVE_ITEM after ${before})
endif()
file(GLOB left LIST_DIRECTORIES true "${SCRATCH}/*")
list(APPEND left ${after})
if(left)
  message(FATAL_ERROR "the replay left behind: ${left}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
message(STATUS "nothing left behind")
