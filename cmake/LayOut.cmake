# cmake -DFROM=<folder> -DTO=<folder> -P LayOut.cmake: copies FROM's content into TO. Files copied before
# keep their times, so those still up to date are not copied again.
if(NOT IS_DIRECTORY "${FROM}")
  message(FATAL_ERROR "${FROM} is not a folder")
endif()
file(MAKE_DIRECTORY "${TO}")
file(COPY "${FROM}/" DESTINATION "${TO}")
