# find_package(qsapi) gives the imported target qsapi::qsapi: the library and its header.
include(${CMAKE_CURRENT_LIST_DIR}/qsapiTargets.cmake)
