# Pictures and the manifest, as OBJECT libraries: an executable adds them with
# target_link_libraries (direct link) or $<TARGET_OBJECTS:...>.
#   main_images       the main program's pictures
#   install_images    the installer's pictures
#   uninstall_images  the uninstaller's pictures
#   program_manifest  the manifest of all three programs
# The pictures are drawn by main/images/draw_images.py (python3 draw_images.py main/images setup/images).
set(_res ${CMAKE_CURRENT_SOURCE_DIR})
function(morvantis_resource_objects name rcfile dir)
  add_library(${name} OBJECT ${rcfile})
  target_include_directories(${name} PRIVATE ${dir})
  file(GLOB _pictures CONFIGURE_DEPENDS ${dir}/*.png ${dir}/*.bmp ${dir}/*.manifest)
  set_source_files_properties(${rcfile} PROPERTIES OBJECT_DEPENDS "${_pictures}")
endfunction()
morvantis_resource_objects(main_images ${_res}/main/images/images.rc ${_res}/main/images)
morvantis_resource_objects(install_images ${_res}/setup/images/install_images.rc ${_res}/setup/images)
morvantis_resource_objects(uninstall_images ${_res}/setup/images/uninstall_images.rc ${_res}/setup/images)
morvantis_resource_objects(program_manifest ${_res}/manifest/manifest.rc ${_res}/manifest)
