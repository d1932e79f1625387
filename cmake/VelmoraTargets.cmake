# One function per kind of target, so every folder is built the same way.

# add_velmora_library(<name> SOURCES ... [DEPENDS ...])
# Builds src/<name> as the static library velmora_<name>.
function(add_velmora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(velmora_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(velmora_${name} PUBLIC ${ARG_DEPENDS})
  target_compile_options(velmora_${name} PRIVATE -Wall -Wextra)
endfunction()

# add_velmora_test(<folder> <name> SOURCES ... [DEPENDS ...])
# One Qt Test executable, registered with CTest under <folder>/<name>.
function(add_velmora_test folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target test_${folder}_${name})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_DEPENDS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${folder}/${name} COMMAND ${target})
  set_tests_properties(${folder}/${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELMORA_TEST_DATA=${PROJECT_SOURCE_DIR}/tests"
    TIMEOUT 600)
endfunction()

# add_velmora_bench(<name> SOURCES ... [DEPENDS ...])
# Benchmarks are plain programs run by bench/run.sh, never by CTest.
function(add_velmora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPENDS})
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
