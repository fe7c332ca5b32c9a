# The stand-in document views, for the tests and the benches that look at one part of the document area alone.
# Defined by whichever of the two comes first.
if(NOT TARGET ombrel_stand_in_views)
  set(_stand_ins ${PROJECT_SOURCE_DIR}/tests/app/support)
  add_library(ombrel_stand_in_views STATIC ${_stand_ins}/PlaceholderPane.cpp ${_stand_ins}/StandInDocumentViews.cpp
                                           ${_stand_ins}/StandInEditor.cpp ${_stand_ins}/StandInPreview.cpp)
  set_target_properties(ombrel_stand_in_views PROPERTIES AUTOMOC ON)
  target_link_libraries(ombrel_stand_in_views PUBLIC ombrel_ui ombrel_workspace ombrel_platform Qt6::Widgets)
  # Where each library has an include root of its own, this one's headers are found under their usual path.
  if(COMMAND ombrel_include_root)
    ombrel_include_root(ombrel_stand_in_views PUBLIC tests/app/support)
  endif()
endif()
