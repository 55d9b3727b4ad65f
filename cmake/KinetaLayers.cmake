# The core's layers, lowest first. Each layer is a static library of its folders' sources and
# stands on the layers named as its USES. It compiles against one include folder of its own,
# made in the build tree, that holds links to its folders and to every folder beneath it and
# nothing else: an include of a folder above the layer names a file that is not there, so it
# fails to build. The desktop build, the web build and the layer check all read this list.
#
#   engine    kernels, passes, random sources: no I/O at all
#   platform  the seam's interfaces and their default implementations
#   interop   other programs' formats as neutral values
#   objects   rules/, world/, display/: the program's objects and their files
#   sound     the soundtrack, beside the objects (tunebox/ is its player's interface, built as
#             its own library)
#   explore   the rule explorer
set(KINETA_LAYERS engine platform interop objects sound explore)
set(KINETA_LAYER_engine_DIRS engine)
set(KINETA_LAYER_engine_USES "")
set(KINETA_LAYER_platform_DIRS platform)
set(KINETA_LAYER_platform_USES engine)
set(KINETA_LAYER_interop_DIRS interop)
set(KINETA_LAYER_interop_USES platform)
set(KINETA_LAYER_objects_DIRS rules world display)
set(KINETA_LAYER_objects_USES interop)
set(KINETA_LAYER_sound_DIRS sound)
set(KINETA_LAYER_sound_HEADERS tunebox)  # the player's entry points; the player links on its own
set(KINETA_LAYER_sound_USES platform)
set(KINETA_LAYER_explore_DIRS explore)
set(KINETA_LAYER_explore_USES objects)

get_filename_component(KINETA_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# kineta_layer_folders(LAYER OUT): the folders LAYER may include, its own first.
function(kineta_layer_folders layer out)
  set(folders ${KINETA_LAYER_${layer}_DIRS} ${KINETA_LAYER_${layer}_HEADERS})
  foreach(below ${KINETA_LAYER_${layer}_USES})
    kineta_layer_folders(${below} more)
    list(APPEND folders ${more})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# kineta_layer_above(LAYER OUT): the source folders LAYER may not include.
function(kineta_layer_above layer out)
  kineta_layer_folders(${layer} mine)
  set(above "")
  foreach(other ${KINETA_LAYERS})
    foreach(dir ${KINETA_LAYER_${other}_DIRS} ${KINETA_LAYER_${other}_HEADERS})
      if(NOT dir IN_LIST mine)
        list(APPEND above ${dir})
      endif()
    endforeach()
  endforeach()
  # A layer's folder's subfolders (the operating-system services in platform/) are above it too.
  foreach(dir ${mine})
    file(GLOB entries ${KINETA_ROOT}/${dir}/*)
    foreach(entry ${entries})
      if(IS_DIRECTORY ${entry})
        file(RELATIVE_PATH sub ${KINETA_ROOT} ${entry})
        list(APPEND above ${sub})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES above)
  set(${out} ${above} PARENT_SCOPE)
endfunction()

# kineta_layer_include_dir(LAYER OUT): the layer's include folder (made on first use).
function(kineta_layer_include_dir layer out)
  set(dir ${CMAKE_BINARY_DIR}/layers/${layer})
  kineta_layer_folders(${layer} folders)
  file(MAKE_DIRECTORY ${dir})
  # A folder dropped from the layer loses its link too.
  file(GLOB old RELATIVE ${dir} ${dir}/*)
  foreach(name ${old})
    if(NOT name IN_LIST folders)
      file(REMOVE ${dir}/${name})
    endif()
  endforeach()
  foreach(folder ${folders})
    set(link ${dir}/${folder})
    set(nested FALSE)
    file(GLOB entries ${KINETA_ROOT}/${folder}/*)
    foreach(entry ${entries})
      if(IS_DIRECTORY ${entry})
        set(nested TRUE)
      endif()
    endforeach()
    if(nested)
      # The folder's own files only: its subfolders (platform/'s services on Qt, the emulator,
      # the audio libraries) are not the layer's to include. A file added there reconfigures.
      if(IS_SYMLINK ${link})
        file(REMOVE ${link})
      endif()
      file(MAKE_DIRECTORY ${link})
      file(GLOB files LIST_DIRECTORIES false RELATIVE ${KINETA_ROOT}/${folder} CONFIGURE_DEPENDS
           ${KINETA_ROOT}/${folder}/*)
      file(GLOB present RELATIVE ${link} ${link}/*)
      foreach(name ${present})
        if(NOT name IN_LIST files)
          file(REMOVE ${link}/${name})
        endif()
      endforeach()
      foreach(name ${files})
        if(NOT IS_SYMLINK ${link}/${name})
          file(CREATE_LINK ${KINETA_ROOT}/${folder}/${name} ${link}/${name} SYMBOLIC)
        endif()
      endforeach()
    elseif(NOT IS_SYMLINK ${link})
      if(IS_DIRECTORY ${link})
        file(REMOVE_RECURSE ${link})
      endif()
      file(CREATE_LINK ${KINETA_ROOT}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# kineta_layer_sources(LAYER OUT): the layer's sources. KINETA_LAYER_SKIP holds regular
# expressions of sources a build leaves out (the web page has no libpng or zlib).
function(kineta_layer_sources layer out)
  set(srcs "")
  foreach(dir ${KINETA_LAYER_${layer}_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${KINETA_ROOT}/${dir}/*.cpp)
    list(APPEND srcs ${found})
  endforeach()
  foreach(skip ${KINETA_LAYER_SKIP})
    list(FILTER srcs EXCLUDE REGEX "${skip}")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# kineta_add_layer(LAYER [EXTRA_SOURCES...]): the static library kineta_LAYER, linking the
# libraries of the layers it uses.
function(kineta_add_layer layer)
  kineta_layer_sources(${layer} srcs)
  add_library(kineta_${layer} STATIC ${srcs} ${ARGN})
  kineta_layer_include_dir(${layer} inc)
  target_include_directories(kineta_${layer} PUBLIC ${inc})
  foreach(below ${KINETA_LAYER_${layer}_USES})
    target_link_libraries(kineta_${layer} PUBLIC kineta_${below})
  endforeach()
endfunction()
