# What keeps a build from nothing cheap (CI builds everything on two cores, without a compiler cache).
#
# Unity builds: each target's sources are compiled in batches of 16 files, each batch one translation unit, so the
# Qt, GoogleTest and JSON templates the files share are parsed, instantiated and described in debug info once per
# batch instead of once per file (a third of the CPU time of a file-by-file build). Precompiled headers were measured
# and left out: the cost of these files is code generation, not parsing, so they saved nothing.
#   The price: a name a file declares at file scope (in an anonymous namespace, or `static`, or a using-directive)
#   is seen by the files after it in its batch. Two definitions clash, and worse, a helper can hide or outmatch a
#   same-named function that a later file meant to call, silently. So a file whose file-scope names another file
#   of its target defines or uses is compiled alone: ombrel_compile_alone(<file>...) in its CMakeLists.txt, or
#   rename the helper. Configure with -DCMAKE_UNITY_BUILD=OFF to build file by file (a one-file edit then
#   recompiles one file, not its batch).
#
# Linking: lld when the machine has it (tools/debian-packages.txt installs it), for every program; it links the
# test programs, with their debug info, in about a third of the CPU time of the default linker.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/TargetGraph.cmake)

if(NOT DEFINED CMAKE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
endif()
if(NOT DEFINED CMAKE_UNITY_BUILD_BATCH_SIZE)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
endif()

# moc reads only each target's own sources and needs nothing that the libraries it links build, so a target's moc
# step need not wait for them to be linked (CMake's default makes it wait, which chains the app's libraries one
# after another on a clean build).
if(NOT DEFINED CMAKE_AUTOGEN_ORIGIN_DEPENDS)
  set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)
endif()

option(OMBREL_USE_LLD "Link the programs with lld when it is installed" ON)
if(OMBREL_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" OMBREL_LLD_WORKS)
endif()

# ombrel_link_programs_with_lld(): call once, after every folder of the build has been added.
function(ombrel_link_programs_with_lld)
  if(NOT OMBREL_USE_LLD OR NOT OMBREL_LLD_WORKS)
    return()
  endif()
  _ombrel_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_link_options(${target} PRIVATE "-fuse-ld=lld")
    endif()
  endforeach()
endfunction()

# ombrel_compile_alone(<file>...): keeps the files, of a target defined in the calling folder, out of its unity
# batches.
function(ombrel_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
