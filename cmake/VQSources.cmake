# Globs a layer's sources; an empty layer gets one generated empty file so the target exists
# while the layer is being written.
function(vq_glob_sources out_var)
  file(GLOB found CONFIGURE_DEPENDS ${ARGN})
  if(NOT found)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/empty_layer.cpp)
    file(WRITE ${stub} "")
    set(found ${stub})
  endif()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()
