# qor_library(<name> [FOLDERS <subfolders...>] DEPS <libs...>)
# Builds every .cpp of the calling folder (and of the named subfolders, for a
# layer that keeps its variants apart) except *_test.cpp and main.cpp into a
# static library, and every *_test.cpp into a GoogleTest program of its own.
# DEPS are the layers this one may use: the library links them and nothing
# else, and the layering test holds every #include of the folder to them.
function(qor_library name)
  cmake_parse_arguments(L "" "" "FOLDERS;DEPS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub ${L_FOLDERS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  set(tests ${sources})
  file(GLOB tests CONFIGURE_DEPENDS ${globs})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  foreach(test ${tests})
    get_filename_component(test_name ${test} NAME_WE)
    qor_add_tests(${test_name} ${test} LIBS ${name} qor_testsupport)
  endforeach()
  qor_declare_layer(${CMAKE_CURRENT_SOURCE_DIR} ${L_DEPS})
endfunction()

# qor_declare_layer(<folder> <libs...>): records that the code in folder may
# include the folders of these libraries (and what they may include).
function(qor_declare_layer folder)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${folder})
  set(deps)
  foreach(lib ${ARGN})
    string(REGEX REPLACE "^qor_" "" dep ${lib})
    list(APPEND deps ${dep})
  endforeach()
  list(JOIN deps " " deps)
  set_property(GLOBAL APPEND PROPERTY QOR_LAYERS "${rel}: ${deps}")
endfunction()

# qor_add_subfolders(): adds every subfolder of the calling folder that has a
# CMakeLists.txt (one program, benchmark or fuzz target each).
function(qor_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
