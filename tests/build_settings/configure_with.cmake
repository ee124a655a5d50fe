# Configures the project in a fresh folder with one build setting and checks how CMake ends:
#   cmake -DSOURCE=<project> -DWORK=<folder> -DSETTING=<NAME=value> -DEXPECT=<text or "success"> -P configure_with.cmake
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -DPALMORA_BUILD_TESTS=OFF -DPALMORA_BUILD_BENCH=OFF
          "-D${SETTING}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${WORK}")
string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
if(EXPECT STREQUAL "success")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring with ${SETTING} failed:\n${errors}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "configuring with ${SETTING} succeeded; expected: ${EXPECT}")
else()
  string(FIND "${errors}" "${EXPECT}" at)
  if(at LESS 0)
    message(FATAL_ERROR "configuring with ${SETTING} failed without \"${EXPECT}\":\n${errors}")
  endif()
endif()
