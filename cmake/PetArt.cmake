# The built-in pets' frames are drawn by tools/petart at build time, into the build tree, and compiled into the
# resources beside the manifests under resources/pets/: the art stays code, and no picture is kept in the
# repository. Each entry is pet/frameSet:frames, with ":loop" for a set that loops (its frames then cover one
# period; a one-shot ends on the pose it started from). The manifests name these frame sets.
set(ORVIK_PET_FRAMES
  orvik/idle:16:loop orvik/greet:18 orvik/celebrate:28 orvik/alert:18 orvik/sleep:24:loop orvik/petted:18
  orvik/watching:32:loop orvik/hum:24:loop orvik/worried:24:loop
  anime/idle:16:loop anime/greet:20 anime/celebrate:28 anime/alert:18 anime/sleep:24:loop anime/petted:20
  anime/watching:32:loop anime/bounce:24:loop anime/pout:24:loop)

# orvik_pet_art(TARGET): builds petart, runs it when its sources change and adds the frames to TARGET's
# resources under :/pets/<pet>/<frameSet>/NN.png, their twins at twice the pixels for dense screens under
# :/pets@2x/<pet>/<frameSet>/NN.png, with the tray icon's frames cut from a pet's idle set as
# :/pets/<pet>/idle.cut.
function(orvik_pet_art target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/petart/*.cpp ${CMAKE_SOURCE_DIR}/tools/petart/*.h)
  # With the program's own cutting of the tray frames, which it runs over the idle frames it drew, and the
  # file helpers that cutting opens frames with.
  add_executable(petart ${sources} ${CMAKE_SOURCE_DIR}/src/pet/FrameCut.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/Files.cpp)
  target_include_directories(petart PRIVATE ${CMAKE_SOURCE_DIR}/src)
  # The tool reads only the frames it drew: without the picture reader.
  target_compile_definitions(petart PRIVATE ORVIK_FRAME_TOOL)
  target_link_libraries(petart PRIVATE Qt6::Gui)
  orvik_warnings(petart)

  set(out ${CMAKE_BINARY_DIR}/pet-frames)
  set(frames)
  foreach(entry ${ORVIK_PET_FRAMES})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 set)
    list(GET parts 1 count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(LENGTH "${i}" digits)
      if(digits EQUAL 1)
        set(i "0${i}")
      endif()
      list(APPEND frames ${out}/pets/${set}/${i}.png ${out}/pets@2x/${set}/${i}.png)
    endforeach()
    if(set MATCHES "/idle$")
      list(APPEND frames ${out}/pets/${set}.cut)
    endif()
  endforeach()
  add_custom_command(OUTPUT ${frames}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}/pets ${out}/pets@2x
    COMMAND petart ${out} ${ORVIK_PET_FRAMES}
    DEPENDS petart
    COMMENT "Drawing the built-in pets' frames" VERBATIM)
  # About 16 MB of PNG at one pixel a point of the art and 39 MB at two, which do not shrink further. Qt 6.4's
  # qt_add_resources ignores BIG_RESOURCES and writes it out as a C++ array five times its size that takes
  # minutes to compile; rcc's two passes instead compile a stub and then write the data straight into its
  # object file. The list of files is written here, at configure time, so that the frames it names are known
  # as the object's dependencies.
  set(qrc "<RCC>\n  <qresource prefix=\"/\">\n")
  foreach(frame ${frames})
    file(RELATIVE_PATH alias ${out} ${frame})
    string(APPEND qrc "    <file alias=\"${alias}\">${frame}</file>\n")
  endforeach()
  string(APPEND qrc "  </qresource>\n</RCC>\n")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/petart.qrc CONTENT "${qrc}" @ONLY)
  qt6_add_big_resources(petart_object ${CMAKE_BINARY_DIR}/petart.qrc OPTIONS -no-compress)
  # Linked into every program that links TARGET, as Qt links the objects of its other resources: nothing calls
  # into the object, so in a static library the linker would leave it out.
  add_custom_target(petart_resources DEPENDS ${petart_object})
  add_dependencies(${target} petart_resources)
  target_sources(${target} INTERFACE ${petart_object})
endfunction()
