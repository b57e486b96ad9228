# Small helpers shared by every folder's CMakeLists.txt.

find_package(GTest REQUIRED)

# qs_add_test(NAME SOURCES... LIBS... [GUI])
# One test executable per target, registered with CTest. GUI tests run on a
# private Xvfb display so that parallel tests never share a screen or a mouse.
function(qs_add_test name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qs_wx_test_main)
    add_test(NAME ${name}
             COMMAND ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb.sh $<TARGET_FILE:${name}>)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()

# qs_embed_files(TARGET OUTPUT_CPP NAMESPACE FILES...)
# Carries binary files (images, icons) in the executable as byte arrays.
function(qs_embed_files target out_cpp ns)
  set(files ${ARGN})
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out_cpp} -DNS=${ns} "-DFILES=${files}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp})
endfunction()
