# qor_library(<name> [DEPS <libs...>])
# Builds every .cpp of the calling folder (except *_test.cpp and main.cpp) into
# a static library, and every *_test.cpp into a GoogleTest program of its own,
# so each test file builds and runs on its own.
function(qor_library name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(REMOVE_ITEM sources ${tests} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    # A folder whose code is still to come: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
  foreach(test ${tests})
    get_filename_component(test_name ${test} NAME_WE)
    qor_add_tests(${test_name} ${test} LIBS ${name} qor_testsupport)
  endforeach()
endfunction()
