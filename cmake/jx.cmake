# jx_link_whole(TARGET LIBS...): links every object of the libraries (whole archive), so each
# registered class is present even when nothing refers to it, then the libraries as usual.
function(jx_link_whole target)
    foreach(lib ${ARGN})
        target_link_libraries(${target} PRIVATE
            "-Wl,--whole-archive" "$<TARGET_FILE:${lib}>" "-Wl,--no-whole-archive")
        add_dependencies(${target} ${lib})
    endforeach()
    target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

# Environment of every test in the sanitizer builds: the leak suppressions of system libraries,
# and SDL kept off OpenGL, whose drivers are loaded and unloaded with the video subsystem and
# leak at exit where no suppression can name them. jx_test_environment(TEST...) gives it to
# tests registered with add_test.
set(JX_TEST_ENVIRONMENT)
if(JX_SANITIZE)
    set(JX_TEST_ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/sanitizers/lsan.supp:print_suppressions=0"
        "SDL_RENDER_DRIVER=software" "SDL_FRAMEBUFFER_ACCELERATION=0")
endif()
function(jx_test_environment)
    if(JX_TEST_ENVIRONMENT)
        set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${JX_TEST_ENVIRONMENT}")
    endif()
endfunction()

# With JX_PCH the libraries and test programs precompile the standard headers most sources
# include, and the test programs GoogleTest too. A source must still include what it uses: the
# default build has no precompiled headers and catches what is missing.
set(JX_PCH_HEADERS <algorithm> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <functional> <map> <memory> <mutex> <string> <thread> <vector>)

# The precompiled headers are made once for all libraries (the standard headers) and once for all
# test programs (with GoogleTest, at the test programs' optimization), each by a target of its own
# that the others reuse: every library and every test program is compiled with the same flags.
if(JX_PCH)
    set(jx_pch_source ${CMAKE_BINARY_DIR}/jx_pch_source.cpp)
    file(CONFIGURE OUTPUT ${jx_pch_source} CONTENT "// The precompiled headers' own translation unit.\n")
    add_library(jx_library_pch OBJECT ${jx_pch_source})
    target_precompile_headers(jx_library_pch PRIVATE ${JX_PCH_HEADERS})
    add_library(jx_test_pch OBJECT ${jx_pch_source})
    target_link_libraries(jx_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(jx_test_pch PRIVATE ${JX_PCH_HEADERS} <gtest/gtest.h>)
    if(JX_TEST_OPTIMIZE)
        target_compile_options(jx_test_pch PRIVATE ${JX_TEST_OPTIMIZE})
    endif()
endif()

# Eigen's 2 x 3 singular value decompositions behind Quaternion::FromTwoVectors, which the test
# sources that call it take from here (tests/support/eigen_svd_instances.h) instead of compiling
# them each, a dozen seconds a unit: jx_eigen_instances(TARGET) links them into a test program.
find_package(Eigen3 REQUIRED NO_MODULE)
add_library(jx_eigen_instances STATIC ${PROJECT_SOURCE_DIR}/tests/support/eigen_svd_instances.cpp)
target_include_directories(jx_eigen_instances PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(jx_eigen_instances PUBLIC Eigen3::Eigen)
if(JX_TEST_OPTIMIZE)
    target_compile_options(jx_eigen_instances PRIVATE ${JX_TEST_OPTIMIZE})
endif()
function(jx_eigen_instances target)
    target_link_libraries(${target} PRIVATE jx_eigen_instances)
endfunction()

# The plain main that replays files through a fuzz target's entry (jx_fuzz), compiled once for
# every target's replay program.
if(NOT JX_FUZZ)
    add_library(jx_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
endif()

# In the fuzz build, the library sources that no fuzz target runs (listed in fuzz_unreached.cmake)
# compile without sanitizers and coverage, a quarter of the time: each library's go into a library
# of their own, NAME_fuzz_plain, with its own precompiled header, that the fuzz targets link after
# every instrumented library (so that an inline function both kinds define comes instrumented).
if(JX_FUZZ AND JX_FUZZ_SPLIT)
    include(${CMAKE_CURRENT_LIST_DIR}/fuzz_unreached.cmake)
    list(TRANSFORM JX_FUZZ_UNREACHED PREPEND ${PROJECT_SOURCE_DIR}/)
    list(TRANSFORM JX_FUZZ_UNITY_ALONE PREPEND ${PROJECT_SOURCE_DIR}/)
    set(JX_FUZZ_PLAIN_OPTIONS -fno-sanitize=all)
    if(JX_PCH)
        add_library(jx_fuzz_plain_pch OBJECT ${jx_pch_source})
        target_compile_options(jx_fuzz_plain_pch PRIVATE ${JX_FUZZ_PLAIN_OPTIONS})
        target_precompile_headers(jx_fuzz_plain_pch PRIVATE ${JX_PCH_HEADERS})
    endif()
    # What a library left without sources of its own compiles.
    set(jx_fuzz_empty_source ${CMAKE_BINARY_DIR}/jx_fuzz_empty.cpp)
    file(CONFIGURE OUTPUT ${jx_fuzz_empty_source} CONTENT "// Every source of this library is in its plain part.\n")
endif()

# jx_fuzz_split(NAME SOURCES_VAR): in the fuzz build, takes the unreached sources out of the list
# SOURCES_VAR into NAME_fuzz_plain, built with the library's include directories and definitions,
# without the instrumentation.
function(jx_fuzz_split name sources_var)
    if(NOT JX_FUZZ OR NOT JX_FUZZ_SPLIT)
        return()
    endif()
    set(srcs ${${sources_var}})
    set(plain)
    foreach(f ${srcs})
        if(f IN_LIST JX_FUZZ_UNREACHED)
            list(APPEND plain ${f})
        endif()
        if(f IN_LIST JX_FUZZ_UNITY_ALONE)
            jx_unity_exclude(${f})
        endif()
    endforeach()
    if(NOT plain)
        return()
    endif()
    list(REMOVE_ITEM srcs ${plain})
    if(NOT srcs)
        set(srcs ${jx_fuzz_empty_source})
    endif()
    set(${sources_var} ${srcs} PARENT_SCOPE)
    add_library(${name}_fuzz_plain STATIC ${plain})
    target_include_directories(${name}_fuzz_plain PRIVATE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name}_fuzz_plain PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_compile_options(${name}_fuzz_plain PRIVATE ${JX_FUZZ_PLAIN_OPTIONS})
    # After the library: its generated headers are then written.
    add_dependencies(${name}_fuzz_plain ${name})
    if(JX_PCH)
        target_precompile_headers(${name}_fuzz_plain REUSE_FROM jx_fuzz_plain_pch)
    endif()
endfunction()

# jx_fuzz_closure(OUT LIBS...): the libraries of this project LIBS link, directly or not, LIBS first.
function(jx_fuzz_closure out)
    set(seen)
    set(todo ${ARGN})
    while(todo)
        list(POP_FRONT todo lib)
        if(NOT TARGET ${lib} OR lib IN_LIST seen)
            continue()
        endif()
        get_target_property(type ${lib} TYPE)
        get_target_property(imported ${lib} IMPORTED)
        if(imported OR NOT type STREQUAL "STATIC_LIBRARY" OR lib MATCHES "_fuzz_plain$")
            continue()
        endif()
        list(APPEND seen ${lib})
        get_target_property(deps ${lib} LINK_LIBRARIES)
        if(deps)
            list(APPEND todo ${deps})
        endif()
    endwhile()
    set(${out} ${seen} PARENT_SCOPE)
endfunction()

# jx_fuzz_link_plain(TARGET LIBS...): links the plain parts of the libraries TARGET links, after
# all of those libraries; the plain parts of LIBS, which TARGET links whole, whole too.
function(jx_fuzz_link_plain target)
    jx_fuzz_closure(closure ${ARGN})
    set(whole)
    set(lazy)
    foreach(lib ${closure})
        if(TARGET ${lib}_fuzz_plain)
            if(lib IN_LIST ARGN)
                list(APPEND whole "$<TARGET_FILE:${lib}_fuzz_plain>")
            else()
                list(APPEND lazy "$<TARGET_FILE:${lib}_fuzz_plain>")
            endif()
            add_dependencies(${target} ${lib}_fuzz_plain)
        endif()
    endforeach()
    if(NOT whole AND NOT lazy)
        return()
    endif()
    # The instrumented libraries once more before the plain parts: the linker takes the first
    # definition of an inline function it loads.
    target_link_libraries(${target} PRIVATE ${closure})
    if(whole)
        target_link_libraries(${target} PRIVATE "-Wl,--whole-archive" ${whole} "-Wl,--no-whole-archive")
    endif()
    target_link_libraries(${target} PRIVATE ${lazy} ${closure})
endfunction()

# jx_precompile(TARGET PCH_TARGET): TARGET reuses the precompiled header of PCH_TARGET
# (jx_library_pch or jx_test_pch). Loading it costs a fraction of parsing its headers, so even a
# target of one translation unit gains.
function(jx_precompile target pch_target)
    if(JX_PCH)
        target_precompile_headers(${target} REUSE_FROM ${pch_target})
    endif()
endfunction()

# With JX_UNITY a target's sources compile in batches of JX_UNITY_BATCH, so what a source declares
# at file scope (anonymous namespaces, statics, using-directives, macros) is seen by the next
# sources of its batch: give file-local names that are unique in the library. A clash is a compile
# error; -DJX_UNITY=ON -DJX_UNITY_BATCH=0 puts each target in one batch and shows every clash at
# once. jx_unity_exclude(SOURCES...), in the folder's CMakeLists.txt, compiles sources on their own.
function(jx_unity_exclude)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# jx_library(NAME DEPS...): one library per folder. Every .cpp of the folder that is not a
# test (*_test.cpp), a fuzz target (*_fuzz.cpp) or a program entry (*_main.cpp) goes into it;
# the tests beside the code form one test program, NAME_test, registered with ctest.
# FOLDERS names subfolders whose sources belong to the same library and test program.
# SHARDS N registers the test program as N ctest tests instead of one a test: each runs the
# program's tests in one process, every Nth of them (GoogleTest's sharding), for a program whose
# tests share costly set-up that each process would make anew, or whose tests take less time than
# starting the process (loading its hundred-odd shared libraries). Its tests must then hold whatever
# ran before them in the process; ALONE names GoogleTest filters of tests that do not yet, each
# run in a process of its own instead.
function(jx_library name)
    cmake_parse_arguments(L "" "SHARDS" "FOLDERS;ALONE" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(folder ${L_FOLDERS})
        file(GLOB folder_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
        list(APPEND srcs ${folder_srcs})
    endforeach()
    set(lib_srcs)
    set(test_srcs)
    foreach(f ${srcs})
        if(f MATCHES "_test\\.cpp$")
            list(APPEND test_srcs ${f})
        elseif(f MATCHES "_fuzz\\.cpp$" OR f MATCHES "_main\\.cpp$")
        else()
            list(APPEND lib_srcs ${f})
        endif()
    endforeach()
    jx_fuzz_split(${name} lib_srcs)
    add_library(${name} STATIC ${lib_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_UNPARSED_ARGUMENTS} Threads::Threads)
    jx_precompile(${name} jx_library_pch)
    if(test_srcs)
        add_executable(${name}_test ${test_srcs})
        # Whole archive: every class of the library, and of the engine libraries it names, registers
        # its type record, referenced or not (a test may create them by name only, as a file does).
        set(registering)
        foreach(dep ${L_UNPARSED_ARGUMENTS})
            if(dep MATCHES "^engine_")
                list(APPEND registering ${dep})
            endif()
        endforeach()
        jx_link_whole(${name}_test ${name} ${registering})
        target_link_libraries(${name}_test PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
        jx_precompile(${name}_test jx_test_pch)
        if(JX_TEST_OPTIMIZE)
            target_compile_options(${name}_test PRIVATE ${JX_TEST_OPTIMIZE})
        endif()
        if(L_SHARDS)
            string(REPLACE ";" ":" alone "${L_ALONE}")
            math(EXPR last "${L_SHARDS} - 1")
            foreach(i RANGE ${last})
                add_test(NAME ${name}_test_shard${i} COMMAND ${name}_test --gtest_filter=-${alone}
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
                # A shard runs for minutes: started among the first, it leaves no long tail.
                set_tests_properties(${name}_test_shard${i} PROPERTIES TIMEOUT 1800 COST 120
                    ENVIRONMENT "GTEST_TOTAL_SHARDS=${L_SHARDS};GTEST_SHARD_INDEX=${i};${JX_TEST_ENVIRONMENT}")
            endforeach()
            foreach(filter ${L_ALONE})
                add_test(NAME ${name}_test_${filter} COMMAND ${name}_test --gtest_filter=${filter}
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
                set_tests_properties(${name}_test_${filter} PROPERTIES TIMEOUT 600
                    ENVIRONMENT "${JX_TEST_ENVIRONMENT}")
            endforeach()
        else()
            gtest_discover_tests(${name}_test
                DISCOVERY_TIMEOUT 60
                PROPERTIES TIMEOUT 300
                WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        endif()
        if(JX_TEST_ENVIRONMENT AND NOT L_SHARDS)
            # Read by ctest after the discovered tests, which it then names in ${name}_test_TESTS.
            set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_test_environment.cmake)
            file(WRITE ${env_file} "if(${name}_test_TESTS)\n  set_tests_properties("
                "\${${name}_test_TESTS} PROPERTIES ENVIRONMENT \"${JX_TEST_ENVIRONMENT}\")\nendif()\n")
            set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
        endif()
    endif()
endfunction()

# jx_fuzz(NAME SOURCE LIBS...): a libFuzzer target, built only with JX_FUZZ under clang. Other
# builds make NAME_replay instead, the target's entry with a plain main that runs it over files,
# and register the test NAME_seeds: every shipped seed of the target (in fuzz_corpus/NAME beside
# the source or in this folder) replayed once; a target that ships no seed fails it.
function(jx_fuzz name source)
    if(JX_FUZZ)
        add_executable(${name} ${source})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        jx_link_whole(${name} ${ARGN})
        add_dependencies(fuzzers ${name})
        if(JX_FUZZ_SPLIT)
            set_target_properties(${name} PROPERTIES JX_FUZZ_TARGET ON)
            # Once every library is defined, at the end of the top folder.
            cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL jx_fuzz_link_plain [[${name}]] ${ARGN})")
        endif()
    else()
        add_executable(${name}_replay ${source} $<TARGET_OBJECTS:jx_fuzz_replay_main>)
        jx_link_whole(${name}_replay ${ARGN})
        jx_precompile(${name}_replay jx_library_pch)
        get_filename_component(source_path ${source} ABSOLUTE)
        get_filename_component(source_dir ${source_path} DIRECTORY)
        set(corpus)
        foreach(dir ${source_dir}/fuzz_corpus/${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${name})
            if(NOT corpus AND IS_DIRECTORY ${dir})
                set(corpus ${dir})
            endif()
        endforeach()
        add_test(NAME ${name}_seeds COMMAND ${name}_replay ${corpus})
        set_tests_properties(${name}_seeds PROPERTIES TIMEOUT 300 ENVIRONMENT "${JX_TEST_ENVIRONMENT}")
    endif()
endfunction()

# In the fuzz build, every program other than the fuzz targets (tests and tools, which the fuzz
# targets do not need but a whole build makes) links the plain parts of the libraries it links,
# whole, once every target is defined and linked: at the end of the top folder.
function(jx_fuzz_link_every_program)
    set(dirs ${PROJECT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            get_target_property(fuzz ${target} JX_FUZZ_TARGET)
            if(type STREQUAL "EXECUTABLE" AND NOT fuzz)
                get_target_property(libs ${target} LINK_LIBRARIES)
                if(libs)
                    jx_fuzz_link_plain(${target} ${libs})
                endif()
            endif()
        endforeach()
    endwhile()
endfunction()
if(JX_FUZZ AND JX_FUZZ_SPLIT)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL jx_fuzz_link_every_program)
endif()

# jx_program(NAME SOURCES... LIBS libs...): a program linking whole engine libraries, so that
# every registered class is present even when only created by name.
function(jx_program name)
    cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${P_SOURCES})
    jx_link_whole(${name} ${P_LIBS})
endfunction()
