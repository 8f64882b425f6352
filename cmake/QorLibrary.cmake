# qor_library(<name> [DEPS <libs...>])
# Builds every .cpp of the calling folder (except *_test.cpp and main.cpp) into
# a static library, and every *_test.cpp into a GoogleTest program of its own,
# so each test file builds and runs on its own.
function(qor_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  foreach(test ${tests})
    get_filename_component(test_name ${test} NAME_WE)
    qor_add_tests(${test_name} ${test} LIBS ${name} qor_testsupport)
  endforeach()
endfunction()
