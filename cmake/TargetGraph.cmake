# The build's targets as CMake sees them, written for the layering test (tests/core/LayeringTest.cpp): one line per
# target with its type and folder, the libraries it links directly, the include folders its sources compile with
# (its own and those its links bring) and those it hands to its users. The test checks the layering rules against this, not against a reading
# of the CMake files.
include_guard(GLOBAL)

function(_ombrel_targets_below dir out_var)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _ombrel_targets_below("${child}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

# ombrel_write_target_graph(<file>): call once, after every folder of the build has been added.
function(ombrel_write_target_graph file)
  _ombrel_targets_below("${PROJECT_SOURCE_DIR}" targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links "$<TARGET_PROPERTY:${target},INTERFACE_LINK_LIBRARIES>")
      set(includes "$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>")
    else()
      set(links "$<TARGET_PROPERTY:${target},LINK_LIBRARIES>")
      set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
    endif()
    string(APPEND lines "target\t${target}\t${type}\t${folder}\n"
                        "links\t${target}\t${links}\n"
                        "includes\t${target}\t${includes}\n"
                        "exports\t${target}\t$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>\n")
  endforeach()
  file(GENERATE OUTPUT "${file}" CONTENT "${lines}")
endfunction()
