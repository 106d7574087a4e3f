# Configures and builds the contract project for one case and checks the
# outcome: -DCASE=<case> -DROOT=<repository> -DWORK=<build folder>
# -DCXX=<compiler> -DEXPECT=<pass, or a text the failed build must print>.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/contract/project -B ${WORK} -G Ninja
          -DKL_ROOT=${ROOT} -DCASE=${CASE} -DCMAKE_CXX_COMPILER=${CXX}
  RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the contract project did not configure:\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}
  RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "pass")
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "a program on the contract did not build:\n${out}")
  endif()
else()
  if(built EQUAL 0)
    message(FATAL_ERROR "the program of case ${CASE} built; it should not have")
  endif()
  string(FIND "${out}" "${EXPECT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the build failed, but not saying \"${EXPECT}\":\n${out}")
  endif()
  # The check stops the build before the compiler sees the source.
  string(FIND "${out}" "Building CXX object" compiled)
  if(NOT compiled EQUAL -1)
    message(FATAL_ERROR "the compiler ran on the source before the check stopped the build:\n${out}")
  endif()
endif()
