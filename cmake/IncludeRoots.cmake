# Every library sees the headers of the libraries it links, and no others: each library gets an include folder of
# its own in the build tree that holds only a link to its own source folder, under the folder's usual path. Sources
# keep writing "app/editor/FindState.h"; a target that does not link the editor has no folder where that path
# exists, so the include fails to compile instead of slipping past the link lines.
include_guard(GLOBAL)

# ombrel_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
#   Puts each <folder> (relative to the repository root, e.g. app/editor) into an include root of <target>'s own.
#   PUBLIC for a library's own headers; PRIVATE for a program that reads a few header-only helpers of another tree.
function(ombrel_include_root target scope)
  if(NOT scope MATCHES "^(PUBLIC|PRIVATE|INTERFACE)$")
    message(FATAL_ERROR "ombrel_include_root(${target}): scope must be PUBLIC, PRIVATE or INTERFACE, not '${scope}'")
  endif()
  string(TOLOWER "${scope}" kind)
  set(root "${PROJECT_BINARY_DIR}/include-roots/${target}/${kind}")
  foreach(folder IN LISTS ARGN)
    if(NOT IS_DIRECTORY "${PROJECT_SOURCE_DIR}/${folder}")
      message(FATAL_ERROR "ombrel_include_root(${target}): no folder ${folder} in the repository")
    endif()
    set(link "${root}/${folder}")
    # Checked at every configure, so a moved checkout is mended by the next cmake run.
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" current)
      if(current STREQUAL "${PROJECT_SOURCE_DIR}/${folder}")
        continue()
      endif()
      file(REMOVE "${link}")
    endif()
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${link}" SYMBOLIC RESULT failed)
    if(failed)
      message(FATAL_ERROR "ombrel_include_root(${target}): cannot link ${link}: ${failed}")
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "$<BUILD_INTERFACE:${root}>")
endfunction()
