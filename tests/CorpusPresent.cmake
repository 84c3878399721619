# Whether the corpus folders are there (FOLDER and the cameras beside it).
# Without them the test is skipped, unless KELVANE_REQUIRE_CORPUS=1 asks for
# them: then it fails, so that a run that should have read the real files
# cannot pass without them, also where a test only adds the corpus files it
# finds to its own fixtures.
get_filename_component(cameras "${FOLDER}/../cameras" ABSOLUTE)
foreach(dir IN ITEMS "${FOLDER}" "${cameras}")
  if(NOT IS_DIRECTORY "${dir}")
    if("$ENV{KELVANE_REQUIRE_CORPUS}" STREQUAL "1")
      message(FATAL_ERROR "no corpus at ${dir}, and KELVANE_REQUIRE_CORPUS=1 requires it")
    endif()
    message("skipped: no corpus at ${dir}")
    return()
  endif()
endforeach()
message("corpus at ${FOLDER} and ${cameras}")
